// Whether OpenGL on this computer is drawn by the CPU. WebKit composites the page's
// layers with OpenGL; when that is Mesa's software rasterizer (no GPU, as in many
// virtual machines), compositing costs the web process several cores for seconds after
// every page with a scroll area appears, while plain painting costs next to nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tov::shell {

// True for the renderer strings of software rasterizers (llvmpipe, softpipe, swrast,
// lavapipe, and Windows' WARP under WSL), also when another layer wraps them.
bool is_software_renderer(std::string_view renderer);

// The GL renderer string of the device Mesa picks for off-screen rendering, asked through
// EGL on a display of its own (so nothing of GTK's is touched); none when it can't be
// asked (no EGL, no such platform: not Mesa).
std::optional<std::string> offscreen_gl_renderer();

// No GPU device at all (no render node, no NVIDIA device) means software OpenGL; with
// one, the renderer decides. When the renderer can't be asked the answer is false: the
// default stays.
bool gl_is_software();

}  // namespace tov::shell
