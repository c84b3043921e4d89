import { describe, expect, it } from 'vitest';
import { baseName, parentPath, pathTail, stripWavExtension } from './paths';

describe('parentPath', () => {
  it.each([
    ['windows file', 'C:\\Samples\\Kick.wav', 'C:\\Samples'],
    ['windows folder with trailing separator', 'C:\\Samples\\', 'C:\\'],
    ['windows folder with repeated trailing separators', 'C:\\Samples\\\\', 'C:\\'],
    ['drive root is its own parent', 'C:\\', 'C:\\'],
    ['file on a drive root', 'D:\\a.wav', 'D:\\'],
    ['network share', '\\\\server\\share\\kick.wav', '\\\\server\\share'],
    ['posix file', '/data/x', '/data'],
    ['posix folder with trailing slash', '/data/x/', '/data'],
    ['posix top level', '/x', '/'],
    ['posix root', '/', '/'],
    ['bare file name', 'Kick.wav', 'Kick.wav'],
    ['relative path', 'a/b', 'a'],
  ])('%s', (_name, path, expected) => {
    expect(parentPath(path)).toBe(expected);
  });
});

describe('baseName', () => {
  it.each([
    ['windows folder with trailing separator', 'C:\\Samples\\Drums\\', 'Drums'],
    ['windows file', 'C:\\Samples\\Kick.wav', 'Kick.wav'],
    ['posix file', '/data/kick.wav', 'kick.wav'],
    ['posix root', '/', ''],
    ['bare name', 'Kick.wav', 'Kick.wav'],
    ['drive root', 'C:\\', 'C:'],
  ])('%s', (_name, path, expected) => {
    expect(baseName(path)).toBe(expected);
  });
});

describe('pathTail', () => {
  it.each([
    ['last two by default', 'C:\\Samples\\Drums\\Kicks', undefined, 'Drums/Kicks'],
    ['posix last one', '/a/b/c', 1, 'c'],
    ['more than there are', '/a/b/c', 5, 'a/b/c'],
    ['mixed separators', 'a\\b/c', 2, 'b/c'],
    ['trailing separators ignored', '/a/b/c/', 2, 'b/c'],
    ['nothing left gives the path', '/', 2, '/'],
    ['empty path', '', 2, ''],
    ['zero parts gives the path', '/a/b', 0, '/a/b'],
  ])('%s', (_name, path, count, expected) => {
    expect(pathTail(path, count)).toBe(expected);
  });
});

describe('stripWavExtension', () => {
  it.each([
    ['upper case', 'Kick.WAV', 'Kick'],
    ['lower case', 'kick.wav', 'kick'],
    ['mixed case', 'Snare.Wav', 'Snare'],
    ['only one ending removed', 'Kick.wav.wav', 'Kick.wav'],
    ['other ending kept', 'Kick.wave', 'Kick.wave'],
    ['no ending', 'Kick', 'Kick'],
    ['not at the very end', 'kick.wav ', 'kick.wav '],
  ])('%s', (_name, name, expected) => {
    expect(stripWavExtension(name)).toBe(expected);
  });
});
