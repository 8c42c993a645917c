import { resolve } from "node:path";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vite";

const root = import.meta.dirname;

// One multi-page build. Files in assets/ are copied as they are; the output in build/web is what
// the asset packer compiles into the desktop program.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  publicDir: "assets",
  build: {
    outDir: "build/web",
    emptyOutDir: true,
    assetsDir: "static",
    rollupOptions: {
      input: {
        index: resolve(root, "index.html"),
        app: resolve(root, "app.html"),
        privacy: resolve(root, "privacy.html"),
        notFound: resolve(root, "404.html"),
      },
    },
  },
});
