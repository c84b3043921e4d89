import { describe, expect, it } from 'vitest';
import { versionLabel } from './buildInfo';

describe('the version label', () => {
  it.each([
    ['1.2.0', 'HEAD', 'v1.2.0', null],
    ['1.3.0-alpha.2', 'HEAD', 'v1.3.0-alpha.2 [HEAD]', '[HEAD]'],
    ['1.3.0-alpha.2', 'unknown', 'v1.3.0-alpha.2', null],
    ['1.3.0-alpha.2', '', 'v1.3.0-alpha.2', null],
  ])('%s built from %s', (version, ref, label, build) => {
    expect(versionLabel(version, ref)).toEqual({ label, build });
  });
});
