/** @file
 * ZAN: sound output pulled from a callback, format conversion and mixing.
 *
 * A program describes the format it will deliver in a ZAN_AudioSpec with a fill
 * callback, opens the device with ZAN_OpenAudio and unpauses it with
 * ZAN_PauseAudio(0); from then on the library's audio thread calls the callback
 * for every buffer the device needs, with the audio lock held. Opening, pausing
 * and closing belong to the client's thread and never to the callback; the
 * conversion, mixing and WAVE functions may run on any thread. */
#ifndef ZAN_AUDIO_H
#define ZAN_AUDIO_H

#include "zan/rwops.h"
#include "zan/types.h"

ZAN_BEGIN_DECLS

/* Sample formats: bits 0-7 the sample size in bits, 0x1000 big-endian byte
 * order, 0x8000 signed samples. */
#define ZAN_AUDIO_U8 0x0008
#define ZAN_AUDIO_S8 0x8008
#define ZAN_AUDIO_U16LSB 0x0010
#define ZAN_AUDIO_S16LSB 0x8010
#define ZAN_AUDIO_U16MSB 0x1010
#define ZAN_AUDIO_S16MSB 0x9010

/* What ZAN_GetAudioStatus answers. */
#define ZAN_AUDIO_STOPPED 0
#define ZAN_AUDIO_PLAYING 1
#define ZAN_AUDIO_PAUSED 2

/* The volume at which ZAN_MixAudio adds the source unscaled. */
#define ZAN_MIX_MAXVOLUME 128

/** Fills len bytes at stream; runs on the audio thread with the audio lock held.
 * It may call ZAN_LockAudio, ZAN_UnlockAudio and ZAN_MixAudio, but not open,
 * pause or close the device. */
typedef void (*ZAN_AudioCallback)(void* userdata, Uint8* stream, int len);

typedef struct ZAN_AudioSpec {
  Sint32 freq;    /**< sample frames per second */
  Uint16 format;  /**< ZAN_AUDIO_* */
  Uint8 channels; /**< 1 mono, 2 stereo (interleaved, left first) */
  Uint8 silence;  /**< byte value of silence; computed by ZAN_OpenAudio */
  Uint16 samples; /**< buffer length in sample frames */
  Uint32 size;    /**< buffer length in bytes; computed by ZAN_OpenAudio */
  ZAN_AudioCallback callback;
  void* userdata; /**< handed to the callback unchanged */
} ZAN_AudioSpec;

struct ZAN_AudioCVT;

/** One step of a conversion: converts len_cvt bytes of buf in place and calls
 * the next step with the format of its output. */
typedef void (*ZAN_AudioFilter)(struct ZAN_AudioCVT* cvt, Uint16 format);

/** A conversion plan, filled by ZAN_BuildAudioCVT; the caller then sets buf and
 * len. buf must hold len * len_mult bytes: the data grows in place. */
typedef struct ZAN_AudioCVT {
  Sint32 needed; /**< 1 when at least one filter is planned */
  Uint16 src_format;
  Uint16 dst_format;
  Uint8* buf;
  Sint32 len;                  /**< bytes of input in buf */
  Sint32 len_cvt;              /**< bytes of output in buf after ZAN_ConvertAudio */
  Sint32 len_mult;             /**< how many times len bytes buf must hold */
  double len_ratio;            /**< expected len_cvt / len */
  ZAN_AudioFilter filters[10]; /**< at most 9 filters, then a null slot */
  Sint32 filter_index;
} ZAN_AudioCVT;

/** Starts the audio subsystem with the named driver (a name that begins with a
 * driver's name selects it), or the first that runs for null. Always 0: a
 * missing driver shows at ZAN_OpenAudio. ZAN_Init(ZAN_INIT_AUDIO) calls it with
 * the environment variable ZAN_AUDIODRIVER. The client's thread. */
ZAN_DECLSPEC int ZAN_AudioInit(const char* driver_name);
/** Closes the device and stops the audio subsystem. The client's thread, not
 * the callback. */
ZAN_DECLSPEC void ZAN_AudioQuit(void);

/** Copies the driver's name into namebuf (at most maxlen - 1 characters, always
 * terminated) and answers namebuf; null without a device, a buffer or room. The
 * client's thread. */
ZAN_DECLSPEC char* ZAN_AudioDriverName(char* namebuf, int maxlen);

/** Opens the device for desired, whose silence and size are filled in. With
 * obtained, the device's own format is copied there and the callback must
 * deliver it; without, the library converts from desired. The device starts
 * paused. 0, or -1 with the reason in ZAN_GetError. The client's thread. */
ZAN_DECLSPEC int ZAN_OpenAudio(ZAN_AudioSpec* desired, ZAN_AudioSpec* obtained);

/** ZAN_AUDIO_PLAYING, ZAN_AUDIO_PAUSED, or ZAN_AUDIO_STOPPED when no device is
 * open. Any thread. */
ZAN_DECLSPEC int ZAN_GetAudioStatus(void);

/** Nonzero pauses (the device plays silence), 0 plays; without a device it does
 * nothing. Any thread. */
ZAN_DECLSPEC void ZAN_PauseAudio(int pause_on);

/** Keeps the callback from running while data it reads changes, until
 * ZAN_UnlockAudio. Called inside the callback it does nothing. Any thread. */
ZAN_DECLSPEC void ZAN_LockAudio(void);
/** Lets the callback run again after ZAN_LockAudio. Any thread. */
ZAN_DECLSPEC void ZAN_UnlockAudio(void);

/** Stops the audio subsystem and releases the device, waiting for the audio
 * thread to end. The client's thread, not the callback. */
ZAN_DECLSPEC void ZAN_CloseAudio(void);

/** Plans the conversion from one format, channel count and rate to another.
 * 1 when a conversion is needed, 0 when none is, -1 with the error set when
 * the plan would need more filters than the record holds, with the reason in
 * ZAN_GetError. Rates change by powers of two only. Any thread. */
ZAN_DECLSPEC int ZAN_BuildAudioCVT(ZAN_AudioCVT* cvt, Uint16 src_format, Uint8 src_channels, int src_rate,
                                   Uint16 dst_format, Uint8 dst_channels, int dst_rate);

/** Runs the plan over cvt->buf; 0, or -1 with the reason in ZAN_GetError. Any
 * thread. */
ZAN_DECLSPEC int ZAN_ConvertAudio(ZAN_AudioCVT* cvt);

/** Adds len bytes of src into dst at volume (ZAN_MIX_MAXVOLUME: unscaled), with
 * clipping, in the format the open device expects from the callback (signed
 * 16-bit little-endian without a device). Any thread; usually the callback. */
ZAN_DECLSPEC void ZAN_MixAudio(Uint8* dst, const Uint8* src, Uint32 len, int volume);

/** Reads a RIFF WAVE sound (PCM of 8 or 16 bits, MS ADPCM or IMA ADPCM, the
 * last two decoded to ZAN_AUDIO_S16LSB) from src into a new buffer and fills
 * spec with its format (samples 4096, the rest of the callback fields 0).
 * src may start after "RIFF". Answers spec, or null with the reason in
 * ZAN_GetError; a nonzero freesrc closes src either way. Free the buffer with
 * ZAN_FreeWAV. Any thread. */
ZAN_DECLSPEC ZAN_AudioSpec* ZAN_LoadWAV_RW(ZAN_RW* src, int freesrc, ZAN_AudioSpec* spec, Uint8** audio_buf,
                                           Uint32* audio_len);

/** ZAN_LoadWAV_RW from the named file. */
#define ZAN_LoadWAV(file, spec, audio_buf, audio_len) \
  ZAN_LoadWAV_RW(ZAN_RWFromFile(file, "rb"), 1, spec, audio_buf, audio_len)

/** Frees a buffer from ZAN_LoadWAV_RW; null does nothing. Any thread. */
ZAN_DECLSPEC void ZAN_FreeWAV(Uint8* audio_buf);

ZAN_END_DECLS

#endif /* ZAN_AUDIO_H */
