// The input types the user types text into: the page-wide rules open the web
// view's menu and allow selecting text only there.
const TEXT_INPUT_TYPES = new Set(['text', 'search', 'url', 'email', 'password', 'number']);

/** True for an input of a text-like type; the type property reads "text" when none is given. */
export function isTextInput(node: EventTarget): node is HTMLInputElement {
  return node instanceof HTMLInputElement && TEXT_INPUT_TYPES.has(node.type.toLowerCase());
}
