import { defineConfig } from "vitest/config";

// The page's build: one document, one main script, one parser worker script and one
// stylesheet. The names under assets/ carry a content digest; the desktop program embeds
// exactly these files (plus theme-init.js and logo.png from public/).
const hashedName = "assets/[name]-[hash].js";

export default defineConfig({
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: hashedName,
        chunkFileNames: hashedName,
        // The single stylesheet is named after the page's entry, like its script.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css")) ? "assets/index-[hash][extname]" : "assets/[name]-[hash][extname]",
      },
    },
  },
  worker: {
    format: "es",
    rollupOptions: { output: { entryFileNames: hashedName, chunkFileNames: hashedName } },
  },
  test: {
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "dist/**", "e2e/**"],
    environment: "node",
  },
});
