// The display front end's internal interface: what the screen updates, the
// cursor, the gamma code and the tests share.
#pragma once

#include "video/video_device.h"
#include "zan/types.h"
#include "zan/video.h"

// The driver list the video start walks; null puts the built-in one back. For tests.
void ZAN_SetVideoDriversForTest(VideoDriverEntry* const* drivers);

// Switches input grabbing off and answers the mode that was in force, as
// ZAN_WM_GrabInput (ZAN_GRAB_QUERY) reports it.
int ZAN_GrabOff();

// Asks the driver for a grab mode (2 added: full screen) and answers the
// mode in force, without the full-screen part.
int GrabInputRaw(int mode);

// Passes n colours through the gamma ramp (3 x 256 entries).
void ApplyGammaToColors(const Uint16* gamma, const ZAN_Color* colors, ZAN_Color* gamma_colors, int n);

// Counts the times the display's own surfaces (the screen and the shadow) were
// replaced or freed, by a mode set or the display's stop. What was made for one
// of them and outlives it (an overlay) tells from this that it is gone.
Uint32 ZAN_DisplaySurfaceGeneration();

// Whether the surface is one of the running display's own.
bool ZAN_IsDisplaySurface(const ZAN_Surface* surface);
