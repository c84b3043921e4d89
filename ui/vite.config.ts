/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';
import vue from '@vitejs/plugin-vue';

// Fails the build when its output would no longer be the set the shell embeds:
// one script module, the waveform worker, one style sheet, the icon, the four
// subsets of the UI face and an entry document without inline script (the
// public/ logos are copied beside these).
function embeddedAssetSet(): Plugin {
  const expected = [
    /^index\.html$/,
    /^assets\/index-[\w-]+\.js$/,
    /^assets\/index-[\w-]+\.css$/,
    /^assets\/app-icon-[\w-]+\.png$/,
    /^assets\/wavPeaks\.worker-[\w-]+\.js$/,
    /^assets\/inter-latin-wght-normal-[\w-]+\.woff2$/,
    /^assets\/inter-latin-ext-wght-normal-[\w-]+\.woff2$/,
    /^assets\/inter-cyrillic-wght-normal-[\w-]+\.woff2$/,
    /^assets\/inter-greek-wght-normal-[\w-]+\.woff2$/,
  ];
  return {
    name: 'tolvy-embedded-asset-set',
    apply: 'build',
    writeBundle(_options, bundle) {
      const names = Object.keys(bundle).sort();
      const unmatched = expected.filter((re) => names.filter((n) => re.test(n)).length !== 1);
      if (names.length !== expected.length || unmatched.length > 0) {
        this.error(`build output must be exactly the embedded asset set, got: ${names.join(', ')}`);
      }
      const html = bundle['index.html'];
      const source = html && html.type === 'asset' ? String(html.source) : '';
      if (/<script(?![^>]*\bsrc=)[^>]*>/i.test(source)) {
        this.error('index.html must not carry inline script');
      }
    },
  };
}

// The shell embeds exactly what this build writes: the entry document, one
// script module, one style sheet, the application icon and the two logos
// from public/. Everything is loaded from the page's own origin (no inline
// script, no data-URL assets), as the window's security policy demands.
export default defineConfig({
  // Served under a path prefix by the loopback host: every URL stays relative.
  base: './',
  plugins: [vue(), embeddedAssetSet()],
  clearScreen: false,
  server: {
    port: 1420,
    strictPort: true,
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2021',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts'],
    // Calendar tests need a zone with daylight saving and a fixed offset.
    env: { TZ: 'Europe/Berlin' },
    restoreMocks: true,
    unstubGlobals: true,
  },
});
