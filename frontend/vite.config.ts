import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [react()],
  // The page's tests read the back end's golden answers, which live beside the back end's tests.
  server: { fs: { allow: [".", "../tests/contract"] } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The desktop shell embeds exactly one script and one style sheet.
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    target: "safari16",
    rollupOptions: {
      output: {
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css"))
            ? "assets/index-[hash][extname]"
            : "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    passWithNoTests: true,
  },
});
