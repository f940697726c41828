/** @file
 * ZAN: audio CD playback.
 *
 * A program counts the drives with ZAN_CDNumDrives, opens one with ZAN_CDOpen
 * and reads its status and table of contents with ZAN_CDStatus. Positions and
 * lengths are counted in frames of 1/75 s from the start of the disc; a drive
 * plays on by itself once ZAN_CDPlayTracks or ZAN_CDPlay has started it.
 *
 * Every function that takes a ZAN_CD accepts null for the drive opened last.
 * Before ZAN_Init(ZAN_INIT_CDROM) every function fails with "CD-ROM subsystem
 * not initialized". The functions are meant for one thread at a time, the one
 * that started the subsystem; a record is used by one thread. */
#ifndef ZAN_CDROM_H
#define ZAN_CDROM_H

#include "zan/types.h"

ZAN_BEGIN_DECLS

/* The most tracks a disc holds. */
#define ZAN_MAX_TRACKS 99

/* Track kinds. */
#define ZAN_TRACK_AUDIO 0x00
#define ZAN_TRACK_DATA 0x04

/* What ZAN_CDStatus answers. */
typedef enum ZAN_CDstatus {
  ZAN_CDSTATUS_EMPTY = 0, /**< no disc in the drive, or the tray is open */
  ZAN_CDSTATUS_STOPPED = 1,
  ZAN_CDSTATUS_PLAYING = 2,
  ZAN_CDSTATUS_PAUSED = 3,
  ZAN_CDSTATUS_ERROR = -1
} ZAN_CDstatus;

/* Nonzero when the status says a disc is in the drive. */
#define ZAN_CD_INDRIVE(status) ((int)(status) > 0)

typedef struct ZAN_CDtrack {
  Uint8 number; /**< track number on the disc */
  Uint8 kind;   /**< ZAN_TRACK_AUDIO or ZAN_TRACK_DATA */
  Uint16 unused;
  Uint32 length; /**< in frames */
  Uint32 offset; /**< first frame, counted from the start of the disc */
} ZAN_CDtrack;

/** One opened drive, from ZAN_CDOpen to ZAN_CDClose. Its fields are valid after
 * ZAN_CDStatus. */
typedef struct ZAN_CD {
  int device; /**< the driver's handle of the drive */
  ZAN_CDstatus status;
  int track_count;   /**< tracks in `tracks` */
  int current_track; /**< index into `tracks` of the track playing or paused */
  int current_frame; /**< frames from the start of that track to the position */
  /** The table of contents: track_count tracks, then an end entry whose offset
   * is the frame just past the last track. */
  ZAN_CDtrack tracks[ZAN_MAX_TRACKS + 1];
} ZAN_CD;

/* Frames per second of CD audio, and conversions between a frame count and
 * minutes, seconds and frames. */
#define ZAN_CD_FPS 75
#define ZAN_FRAMES_TO_MSF(f, M, S, F) \
  do {                                \
    int zan_frames_ = (f);            \
    *(F) = zan_frames_ % ZAN_CD_FPS;  \
    zan_frames_ /= ZAN_CD_FPS;        \
    *(S) = zan_frames_ % 60;          \
    zan_frames_ /= 60;                \
    *(M) = zan_frames_;               \
  } while (0)
#define ZAN_MSF_TO_FRAMES(M, S, F) ((M)*60 * ZAN_CD_FPS + (S)*ZAN_CD_FPS + (F))

/** The number of drives, or -1 with the reason in ZAN_GetError. The client's
 * thread. */
ZAN_DECLSPEC int ZAN_CDNumDrives(void);

/** The name of drive 0 .. ZAN_CDNumDrives() - 1 (owned by the library, valid
 * until the subsystem stops), or null with the reason in ZAN_GetError. The
 * client's thread. */
ZAN_DECLSPEC const char* ZAN_CDName(int drive);

/** Opens a drive and makes it the one null stands for. Null on failure: the
 * reason is in ZAN_GetError, except that a drive that refuses to open leaves
 * the message as it was. Close it with ZAN_CDClose. The client's thread. */
ZAN_DECLSPEC ZAN_CD* ZAN_CDOpen(int drive);

/** Refreshes the record's status, table of contents and position and answers
 * the status; ZAN_CDSTATUS_ERROR (-1) on failure. While the drive plays or is
 * paused the table read before stays. The client's thread. */
ZAN_DECLSPEC ZAN_CDstatus ZAN_CDStatus(ZAN_CD* cdrom);

/** Plays from frame first_frame of track first_track (an index into tracks)
 * for num_tracks whole tracks and then num_frames frames more; with
 * num_tracks 0, num_frames frames from the start; 0, 0 plays to the end of
 * the disc. Data tracks at either end of the range are skipped, and the drive
 * stops 10 frames short of the end. Call ZAN_CDStatus first: the range is
 * checked against the table it read. 0 (also when nothing is left to play),
 * or -1 with the reason in ZAN_GetError. The client's thread. */
ZAN_DECLSPEC int ZAN_CDPlayTracks(ZAN_CD* cdrom, int first_track, int first_frame, int num_tracks,
                                  int num_frames);

/** Plays length frames from frame start of the disc (within the disc when the
 * record holds its table): 0, or -1 with the reason in ZAN_GetError. The
 * client's thread. */
ZAN_DECLSPEC int ZAN_CDPlay(ZAN_CD* cdrom, int start, int length);

/** Pauses a playing drive; on a drive in any other state it does nothing and
 * answers 0. 0, or -1 when the drive refuses. The client's thread. */
ZAN_DECLSPEC int ZAN_CDPause(ZAN_CD* cdrom);
/** Resumes a paused drive; on a drive in any other state it does nothing and
 * answers 0. 0, or -1 when the drive refuses. The client's thread. */
ZAN_DECLSPEC int ZAN_CDResume(ZAN_CD* cdrom);
/** Stops a playing or paused drive; on a drive in any other state it does
 * nothing and answers 0. 0, or -1 when the drive refuses. The client's
 * thread. */
ZAN_DECLSPEC int ZAN_CDStop(ZAN_CD* cdrom);

/** Opens the tray: 0, or -1 when the drive refuses. The client's thread. */
ZAN_DECLSPEC int ZAN_CDEject(ZAN_CD* cdrom);

/** Closes the drive and frees the record; a playing drive plays on. After it
 * null stands for no drive until the next ZAN_CDOpen. The client's thread. */
ZAN_DECLSPEC void ZAN_CDClose(ZAN_CD* cdrom);

ZAN_END_DECLS

#endif /* ZAN_CDROM_H */
