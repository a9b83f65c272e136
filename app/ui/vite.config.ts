/// <reference types="vitest/config" />
import { basename } from 'node:path';
import { defineConfig, type Plugin } from 'vite';
import preact from '@preact/preset-vite';

// The fonts of the first frame. index.html asks for them itself, so that they
// arrive with the script instead of after it (the page holds its first render
// for them).
const FirstFrameFonts = [/^archivo-latin-wdth-normal-/, /^rufina-latin-700-normal-/, /^jetbrains-mono-latin-wght-normal-/];

function preloadFirstFrameFonts(): Plugin {
  return {
    name: 'vt-preload-first-frame-fonts',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        return Object.keys(context.bundle ?? {})
          .filter((file) => FirstFrameFonts.some((pattern) => pattern.test(basename(file))))
          .map((file) => ({
            tag: 'link',
            attrs: { rel: 'preload', as: 'font', type: 'font/woff2', href: `/${file}`, crossorigin: true },
            injectTo: 'head' as const,
          }));
      },
    },
  };
}

// One index.html, one hashed script bundle, one stylesheet and the font
// files. VT_UI_OUT_DIR lets the CMake build write into its build tree.
export default defineConfig({
  plugins: [preact({ prerender: { enabled: false } }), preloadFirstFrameFonts()],
  build: {
    outDir: process.env.VT_UI_OUT_DIR ?? 'dist',
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: false,
    sourcemap: false,
    target: 'es2022',
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*_test.ts', 'src/**/*_test.tsx'],
    restoreMocks: true,
  },
});
