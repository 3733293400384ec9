#include "shell/software_gl.h"

#include <gtest/gtest.h>

namespace tov::shell {
namespace {

TEST(SoftwareGl, RendererStrings) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa OffScreen swrast", true},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
      {"zink Vulkan 1.3(Lavapipe)", true},
      {"D3D12 (Microsoft Basic Render Driver)", true},
      {"virgl (LLVMPIPE (LLVM 15.0.6, 256 bits))", true},
      // Hardware, LLVM in the name included (radeonsi compiles its shaders with it).
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"virgl (Mesa Intel(R) Xe Graphics (TGL GT2))", false},
      {"SVGA3D; build: RELEASE;  LLVM;", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_software_renderer(c.renderer), c.software) << c.renderer;
}

// The driver is asked on whatever EGL this computer has (Mesa's, as here: its software
// rasterizer; another vendor's: no answer), and asking never ends the process.
TEST(SoftwareGl, AsksTheDriverOffScreen) {
  const std::optional<std::string> renderer = offscreen_gl_renderer();
  if (!renderer) GTEST_SKIP() << "no off-screen GL through EGL here";
  EXPECT_FALSE(renderer->empty());
  EXPECT_EQ(offscreen_gl_renderer(), renderer) << "a second probe finds the same";
}

}  // namespace
}  // namespace tov::shell
