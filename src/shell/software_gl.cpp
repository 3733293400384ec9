/*
 * Decides whether OpenGL here is drawn by the CPU. gl_is_software first looks for GPU device files
 * and, only when one exists, asks offscreen_gl_renderer for the renderer string, which
 * is_software_renderer then matches.
 */
#include "shell/software_gl.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace tov::shell {

// Matches a lowercased copy by substring, so case and surrounding text don't matter: "LLVMPIPE
// (something)" becomes "llvmpipe (something)" and matches. An empty string matches nothing.
bool is_software_renderer(std::string_view renderer) {
  std::string lower(renderer);
  // The cast to unsigned char keeps bytes above 0x7f from reaching tolower as negative values,
  // which it does not accept.
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view name :
       {"llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe", "basic render driver"})
    if (lower.find(name) != std::string::npos) return true;
  return false;
}

std::optional<std::string> offscreen_gl_renderer() {
  // The client extensions, not EGL 1.5's entry point: libepoxy ends the process when a
  // function it is asked for has no provider, and older EGLs have only the extension.
  if (!epoxy_has_egl() || !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base") ||
      !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
    return std::nullopt;
  // The surfaceless platform needs no window-system connection.
  EGLDisplay display =
      eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  if (!eglInitialize(display, nullptr, nullptr)) return std::nullopt;
  // Once the display is initialized, every path below reaches eglTerminate, so the display is
  // released whether or not a renderer was found.
  std::optional<std::string> renderer;
  const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE,
                                   EGL_PBUFFER_BIT, EGL_NONE};
  const EGLint context_attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (eglBindAPI(EGL_OPENGL_ES_API) &&
      eglChooseConfig(display, config_attribs, &config, 1, &configs) && configs == 1) {
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attribs);
    if (context != EGL_NO_CONTEXT) {
      // No surfaces are bound; a current context is enough for glGetString.
      if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        if (const GLubyte* text = glGetString(GL_RENDERER))
          renderer = reinterpret_cast<const char*>(text);
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      eglDestroyContext(display, context);
    }
  }
  eglTerminate(display);
  // Drops the per-thread EGL state that eglBindAPI and eglMakeCurrent left on this thread.
  eglReleaseThread();
  return renderer;
}

bool gl_is_software() {
  std::error_code ec;
  bool render_node = false;
  // With ec, a missing or unreadable /dev/dri yields no entries instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().starts_with("renderD")) render_node = true;
  // NVIDIA's own driver draws through its device files, with or without a render node.
  if (!render_node && !std::filesystem::exists("/dev/nvidiactl", ec)) return true;
  const std::optional<std::string> renderer = offscreen_gl_renderer();
  return renderer && is_software_renderer(*renderer);
}

}  // namespace tov::shell
