import { resolve } from "node:path";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vite";

const root = import.meta.dirname;

// One multi-page build. Files in assets/ are copied as they are; the output in build/web is what
// the asset packer compiles into the desktop program.
// The sync service's two build settings come from the environment of the build. Only these two
// names are passed in (never a whole prefix, so no other variable can end up in the bundle); a
// build without them has no sync and says so in Settings.
const syncSettings = {
  "import.meta.env.SUPABASE_URL": JSON.stringify(process.env.SUPABASE_URL ?? ""),
  "import.meta.env.SUPABASE_ANON_KEY": JSON.stringify(process.env.SUPABASE_ANON_KEY ?? ""),
};

export default defineConfig({
  plugins: [react(), tailwindcss()],
  define: syncSettings,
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
