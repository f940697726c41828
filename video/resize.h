// Resize reports from the display driver.
#pragma once

// Records a new window size and, when the screen surface exists and has
// another size, queues one ZAN_VIDEORESIZE event for it (replacing any still
// waiting) through the event filter: 1 when one was queued, else 0.
int ZAN_PostResize(int width, int height);

// Forgets the recorded size, so that tests start from none.
void ZAN_ForgetResizeForTest();
