import adapter from "@sveltejs/adapter-static";
import { vitePreprocess } from "@sveltejs/vite-plugin-svelte";

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // One page; the back end answers every path it does not know with index.html.
    adapter: adapter({ pages: "build", assets: "build", fallback: "index.html", strict: true }),
    // Component styles go to files: the page's policy allows no inline styles.
    inlineStyleThreshold: 0,
    version: { name: "1792674985025" },
  },
};

export default config;
