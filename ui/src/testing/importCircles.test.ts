import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { importsOf, resolveImport, stronglyConnected } from './importGraph';

// The page's modules import each other in one direction only: a circle makes
// the order in which stores and modules come to life depend on who is loaded
// first. Type-only imports count too, so that a layer never names a type of
// the layer above it.

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), '..');

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|vue)$/.test(name) && !/\.d\.ts$/.test(name) ? [path] : [];
  });
}

function exists(path: string): boolean {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
}

describe('import graph of the page', () => {
  it.each([
    ['no imports', '', []],
    ['static, type-only and side-effect imports', "import a from './a';\nimport type { B } from \"../b\";\nimport './c.css';", ['./a', '../b', './c.css']],
    ['re-exports and dynamic imports', "export { x } from './x';\nexport * from './y';\nconst z = await import('./z');", ['./x', './y', './z']],
    ['an import spread over lines', "import {\n  a,\n  b,\n} from './ab';", ['./ab']],
    ['packages are listed too', "import { ref } from 'vue';", ['vue']],
    ['words in comments and strings are not imports', "// import a from './a'\nconst s = 'from ./b';", []],
  ])('reads the specifiers: %s', (_name, text, expected) => {
    expect(importsOf(text)).toEqual(expected);
  });

  it.each([
    ['a two-module circle', { a: ['b'], b: ['a'], c: ['a'] }, [['a', 'b']]],
    ['a self import', { a: ['a'], b: [] }, [['a']]],
    ['a long circle and a chain', { a: ['b'], b: ['c'], c: ['a'], d: ['a'], e: ['d'] }, [['a', 'b', 'c']]],
    ['no circle in a diamond', { a: ['b', 'c'], b: ['d'], c: ['d'], d: [] }, []],
  ])('finds every circle: %s', (_name, graph, expected) => {
    expect(stronglyConnected(new Map(Object.entries(graph)))).toEqual(expected);
  });

  it('resolves relative specifiers to files, leaving packages and assets out', () => {
    const here = join(SRC, 'stores', 'files.ts');
    const known = new Set([join(SRC, 'stores', 'toast.ts'), join(SRC, 'App.vue'), join(SRC, 'api', 'index.ts')]);
    const has = (p: string) => known.has(p);
    expect(resolveImport(here, './toast', has)).toBe(join(SRC, 'stores', 'toast.ts'));
    expect(resolveImport(here, '../App.vue', has)).toBe(join(SRC, 'App.vue'));
    expect(resolveImport(here, '../api', has)).toBe(join(SRC, 'api', 'index.ts'));
    expect(resolveImport(here, 'vue', has)).toBeNull();
    expect(resolveImport(here, '../styles/base.css', has)).toBeNull();
  });

  it('ui/src has no import circle', () => {
    const graph = new Map<string, string[]>();
    for (const file of sourceFiles(SRC)) {
      const targets = importsOf(readFileSync(file, 'utf8'))
        .map((specifier) => resolveImport(file, specifier, exists))
        .filter((t): t is string => t !== null);
      graph.set(relative(SRC, file), targets.map((t) => relative(SRC, t)));
    }
    expect(graph.size).toBeGreaterThan(100);
    expect(stronglyConnected(graph)).toEqual([]);
  });
});
