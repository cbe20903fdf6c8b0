// The page's lint, run by web/tests/run.sh: eslint's recommended rules
// over web/src with the style the page is written in (ES modules for the
// page, a classic script for the worker, which runs after the core's glue).
import js from '@eslint/js';
import globals from 'globals';

export default [
  js.configs.recommended,
  {
    files: ['src/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: globals.browser,
    },
    rules: {
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }],
      'no-var': 'error',
      'prefer-const': 'error',
      eqeqeq: ['error', 'always', { null: 'ignore' }],
      'no-empty': ['error', { allowEmptyCatch: true }],
      // A global the files declare themselves (/* global */), and the
      // worker's own names for its operations.
      'no-redeclare': ['error', { builtinGlobals: false }],
    },
  },
  {
    files: ['src/worker.js'],
    languageOptions: {
      sourceType: 'script',
      globals: { ...globals.worker, createKelvoraCore: 'readonly' },
    },
  },
];
