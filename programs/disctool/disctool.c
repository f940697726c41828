/* disctool: lists the CD-ROM drives, opens one, carries out a sequence of
 * commands on it and prints its status.
 *
 *   disctool [drive#] [command] [command] ...
 *
 * Exit status: 0 after the final status (also when there is no drive), 1 when
 * the library cannot be started or for a bad command line, 2 when the drive
 * cannot be opened. */
#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zan/zan.h"

/* Writes one line in one piece. Standard output goes out first, so that the
 * order holds when both streams lead to the same place. */
static void Emit(FILE* stream, const char* format, ...) ZAN_PRINTF_FORMAT(2, 3);

static void Emit(FILE* stream, const char* format, ...) {
  char local[1024];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(local, sizeof local, format, args);
  va_end(args);
  if (length < 0) return;
  char* text = local;
  if ((size_t)length >= sizeof local) {
    text = (char*)malloc((size_t)length + 1);
    if (text == NULL) return;
    va_start(args, format);
    vsnprintf(text, (size_t)length + 1, format, args);
    va_end(args);
  }
  if (stream != stdout) fflush(stdout);
  fwrite(text, 1, (size_t)length, stream);
  fflush(stream);
  if (text != local) free(text);
}

static int BeginsWithDigit(const char* text) { return text != NULL && text[0] >= '0' && text[0] <= '9'; }

/* The decimal number at the start of text; numbers too large for an int
 * count as the largest one rather than wrapping. */
static int Number(const char* text) {
  errno = 0;
  long value = strtol(text, NULL, 10);
  if (value > INT_MAX || (errno == ERANGE && value > 0)) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return (int)value;
}

static void PrintUsage(const char* program) {
  Emit(stderr, "Usage: %s [drive#] [command] [command] ...\n", program);
  Emit(stderr, "Where 'command' is one of:\n");
  Emit(stderr, "\t-status\n");
  Emit(stderr, "\t-list\n");
  Emit(stderr, "\t-play [first_track] [first_frame] [num_tracks] [num_frames]\n");
  Emit(stderr, "\t-pause\n");
  Emit(stderr, "\t-resume\n");
  Emit(stderr, "\t-stop\n");
  Emit(stderr, "\t-eject\n");
  Emit(stderr, "\t-sleep <milliseconds>\n");
}

static void PrintStatus(int drive, ZAN_CD* cdrom) {
  const char* word;
  ZAN_CDstatus status = ZAN_CDStatus(cdrom);
  switch (status) {
    case ZAN_CDSTATUS_EMPTY:
      word = "tray empty";
      break;
    case ZAN_CDSTATUS_STOPPED:
      word = "stopped";
      break;
    case ZAN_CDSTATUS_PLAYING:
      word = "playing";
      break;
    case ZAN_CDSTATUS_PAUSED:
      word = "paused";
      break;
    default:
      word = "error state";
      break;
  }
  Emit(stdout, "Drive %d status: %s\n", drive, word);
  if (status == ZAN_CDSTATUS_PLAYING || status == ZAN_CDSTATUS_PAUSED) {
    int seconds = cdrom->current_frame / ZAN_CD_FPS;
    Emit(stdout, "Currently playing track %d, %d:%2.2d\n", cdrom->tracks[cdrom->current_track].number,
         seconds / 60, seconds % 60);
  }
}

static void ListTracks(ZAN_CD* cdrom) {
  ZAN_CDStatus(cdrom);
  Emit(stdout, "Drive tracks: %d\n", cdrom->track_count);
  for (int i = 0; i < cdrom->track_count; ++i) {
    const ZAN_CDtrack* track = &cdrom->tracks[i];
    /* A part of a second counts as a whole one; carried into the minutes, so
     * that 59.5 seconds read 1:00. */
    Uint32 seconds = track->length / ZAN_CD_FPS + (track->length % ZAN_CD_FPS > 0 ? 1 : 0);
    const char* kind = "unknown";
    if (track->kind == ZAN_TRACK_AUDIO) kind = "audio";
    if (track->kind == ZAN_TRACK_DATA) kind = "data";
    Emit(stdout, "\tTrack (index %d) %d: %d:%2.2d / %d [%s track]\n", i, track->number, (int)(seconds / 60),
         (int)(seconds % 60), (int)track->length, kind);
  }
}

static void Quit(void) { ZAN_Quit(); }

int main(int argc, char* argv[]) {
  /* On OS/2 a text-mode process first marks itself as a Presentation Manager
   * one so that the library may make window-system calls; a Linux process
   * needs no such mark. */
  if (ZAN_Init(ZAN_INIT_CDROM) < 0) {
    Emit(stderr, "Couldn't initialize ZAN: %s\n", ZAN_GetError());
    return 1;
  }
  atexit(Quit);

  if (ZAN_CDNumDrives() == 0) {
    Emit(stdout, "No CD-ROM devices detected\n");
    return 0;
  }
  Emit(stdout, "Drives available: %d\n", ZAN_CDNumDrives());
  for (int i = 0; i < ZAN_CDNumDrives(); ++i) Emit(stdout, "Drive %d:  \"%s\"\n", i, ZAN_CDName(i));

  int drive = 0;
  int first = 1;
  if (argc > 1 && BeginsWithDigit(argv[1])) {
    drive = Number(argv[1]);
    first = 2;
  }
  ZAN_CD* cdrom = ZAN_CDOpen(drive);
  if (cdrom == NULL) {
    Emit(stderr, "Couldn't open drive %d: %s\n", drive, ZAN_GetError());
    return 2;
  }

  for (int i = first; i < argc; ++i) {
    const char* command = argv[i];
    if (strcmp(command, "-status") == 0) {
      /* The status is printed at the end in any case. */
    } else if (strcmp(command, "-list") == 0) {
      ListTracks(cdrom);
    } else if (strcmp(command, "-play") == 0) {
      int numbers[4] = {0, 0, 0, 0};
      for (int n = 0; n < 4 && i + 1 < argc && BeginsWithDigit(argv[i + 1]); ++n)
        numbers[n] = Number(argv[++i]);
      if (ZAN_CDStatus(cdrom) <= 0) {
        Emit(stderr, "No CD in drive!\n");
      } else if (ZAN_CDPlayTracks(cdrom, numbers[0], numbers[1], numbers[2], numbers[3]) < 0) {
        Emit(stderr, "Couldn't play tracks %d/%d for %d/%d: %s\n", numbers[0], numbers[1], numbers[2],
             numbers[3], ZAN_GetError());
      }
    } else if (strcmp(command, "-pause") == 0) {
      if (ZAN_CDPause(cdrom) < 0) Emit(stderr, "Couldn't pause CD: %s\n", ZAN_GetError());
    } else if (strcmp(command, "-resume") == 0) {
      if (ZAN_CDResume(cdrom) < 0) Emit(stderr, "Couldn't resume CD: %s\n", ZAN_GetError());
    } else if (strcmp(command, "-stop") == 0) {
      if (ZAN_CDStop(cdrom) < 0) Emit(stderr, "%s\n", ZAN_GetError());
    } else if (strcmp(command, "-eject") == 0) {
      if (ZAN_CDEject(cdrom) < 0) Emit(stderr, "Couldn't eject CD: %s\n", ZAN_GetError());
    } else if (strcmp(command, "-sleep") == 0 && i + 1 < argc && BeginsWithDigit(argv[i + 1])) {
      int milliseconds = Number(argv[++i]);
      ZAN_Delay((Uint32)milliseconds);
      Emit(stdout, "Delayed %d milliseconds\n", milliseconds);
    } else {
      PrintUsage(argv[0]);
      ZAN_CDClose(cdrom);
      return 1;
    }
  }

  PrintStatus(drive, cdrom);
  ZAN_CDClose(cdrom);
  return 0;
}
