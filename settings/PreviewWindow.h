// The preview in the screen-saver chooser: a child window over the whole of the parent window
// the chooser names, painting the preview picture (resource "#150") stretched over it whenever
// it is exposed. It lives until it is destroyed with its parent or the X connection drops.
// Does not: animate, or follow the parent's later size changes.
#pragma once

// Shows the preview in the X window `parent` and returns when it has gone; returns at once,
// drawing nothing, when there is no display or no such window. A picture that does not decode
// leaves the window's background alone.
void RunPreview(unsigned long parent);
