/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { bundlePackages } from "./tools/bundle-packages";

// The built page is embedded in the executable and served under a policy that
// allows no inline script: one entry module, one stylesheet, the calendar page
// as a lazily loaded chunk, and the CSV reader's worker as a module of its own.
export default defineConfig({
  plugins: [react(), tailwindcss(), bundlePackages()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: "es2022",
    chunkSizeWarningLimit: 1024,
    rolldownOptions: {
      output: {
        // One stylesheet for the whole page, named after the entry like the script.
        assetFileNames: (asset) =>
          asset.names.some((n) => n.endsWith(".css"))
            ? "assets/index-[hash][extname]"
            : "assets/[name]-[hash][extname]",
      },
    },
  },
  worker: {
    format: "es",
    plugins: () => [bundlePackages()],
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    // The machine is shared with native builds; rendering tests can be slow there.
    testTimeout: 30_000,
    setupFiles: ["src/testSetup.ts"],
  },
});
