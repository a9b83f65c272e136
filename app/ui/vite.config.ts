/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';

// One index.html, one hashed script bundle, one stylesheet and the font
// files. VT_UI_OUT_DIR lets the CMake build write into its build tree.
export default defineConfig({
  plugins: [preact({ prerender: { enabled: false } })],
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
