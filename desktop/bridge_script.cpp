#include "desktop/bridge.h"

namespace brackwen {

// The page's side of the bridge, in the shape that the page's command client expects. Calls travel as one text,
// {"cmd", "args"}; each answer comes back as the message of the post's rejection, a text and never a script value:
// "R" and the JSON result, or "E" and the error text, which becomes the rejection value as it stands. Events arrive
// through `__deliver`, which the window calls by callback id.
const std::string_view kBridgeScript = R"js((() => {
  if (window.__BRACKWEN_BRIDGE__ || !window.webkit || !window.webkit.messageHandlers.brackwen) return;
  const channel = window.webkit.messageHandlers.brackwen;
  const callbacks = new Map();
  let nextCallback = 1;
  const noAnswer = () => {
    throw "The window gave no answer";
  };
  const invoke = (command, args = {}) =>
    channel.postMessage(JSON.stringify({ cmd: command, args })).then(noAnswer, (failure) => {
      const reply = failure instanceof Error ? failure.message : undefined;
      if (typeof reply !== "string" || reply.length === 0) noAnswer();
      if (reply[0] === "E") throw reply.slice(1);
      if (reply[0] !== "R") noAnswer();
      return JSON.parse(reply.slice(1));
    });
  // A native picker is modal to the window: until it answers, the page takes no pointer, focus or click, so that
  // nothing done meanwhile can be overtaken by the picker's late answer.
  let pickers = 0;
  const modal = (answer) => {
    if (pickers++ === 0) document.documentElement.inert = true;
    return answer.finally(() => {
      if (--pickers === 0) document.documentElement.inert = false;
    });
  };
  const bridge = {
    invoke,
    async listen(event, handler) {
      const callback = nextCallback++;
      callbacks.set(callback, handler);
      let eventId;
      try {
        eventId = await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: callback });
      } catch (error) {
        callbacks.delete(callback);
        throw error;
      }
      return () => {
        if (!callbacks.delete(callback)) return;
        invoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
      };
    },
    openDialog: (options = {}) => modal(invoke("plugin:dialog|open", { options })),
    saveDialog: (options = {}) => modal(invoke("plugin:dialog|save", { options })),
  };
  Object.defineProperty(bridge, "__deliver", {
    value(callback, message) {
      const handler = callbacks.get(callback);
      if (handler) handler(message);
    },
  });
  Object.defineProperty(window, "__BRACKWEN_BRIDGE__", { value: Object.freeze(bridge) });
})();
)js";

}  // namespace brackwen
