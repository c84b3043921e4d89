import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { useToastStore } from './toast';

beforeEach(() => {
  vi.useFakeTimers();
  setActivePinia(createPinia());
});

afterEach(() => {
  vi.useRealTimers();
});

describe('toast store', () => {
  it('starts empty with the error kind', () => {
    const toast = useToastStore();
    expect(toast.message).toBeNull();
    expect(toast.kind).toBe('error');
  });

  it('shows a message for 3000 ms and keeps the kind after hiding', () => {
    const toast = useToastStore();
    toast.show('Tags added', 'success');
    vi.advanceTimersByTime(2999);
    expect(toast.message).toBe('Tags added');
    vi.advanceTimersByTime(1);
    expect(toast.message).toBeNull();
    expect(toast.kind).toBe('success');
  });

  it('defaults to the error kind', () => {
    const toast = useToastStore();
    toast.show('first', 'success');
    toast.show('second');
    expect(toast.kind).toBe('error');
  });

  it('a second message replaces the first and stays 3000 ms from its own call', () => {
    const toast = useToastStore();
    toast.show('first');
    vi.advanceTimersByTime(2000);
    toast.show('second', 'success');
    expect(toast.message).toBe('second');
    vi.advanceTimersByTime(2999);
    expect(toast.message).toBe('second');
    vi.advanceTimersByTime(1);
    expect(toast.message).toBeNull();
  });

  it('hide removes the message at once and cancels its timer', () => {
    const toast = useToastStore();
    toast.show('first');
    vi.advanceTimersByTime(1000);
    toast.hide();
    expect(toast.message).toBeNull();
    toast.show('second');
    // The first message's timer would have fired 2000 ms from here.
    vi.advanceTimersByTime(2500);
    expect(toast.message).toBe('second');
    vi.advanceTimersByTime(500);
    expect(toast.message).toBeNull();
  });
});
