// What the page knows of its own build.

/** The source revision the page was built from. */
export const buildRef: string = 'HEAD';

/** "v{version}", with the build in brackets for an alpha; the bracketed text is the About popover's build line. */
export function versionLabel(version: string, ref: string = buildRef): { label: string; build: string | null } {
  const build = version.includes('alpha') && ref !== '' && ref !== 'unknown' ? `[${ref}]` : null;
  return { label: build ? `v${version} ${build}` : `v${version}`, build };
}
