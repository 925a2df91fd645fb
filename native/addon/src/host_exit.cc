// One 'exit' listener a process. Each load of an addon, failed ones too, is
// an environment of its own, and a listener for each would pile up (the
// eleventh prints MaxListenersExceededWarning on the host's stderr). So the
// first load adds the only listener, and every load adds a function that
// ends its own instance to one list. The list lives on `process`, under a
// registered symbol, where every addon's copy of this code finds it.
//
// After the process's 'exit' the host's loop never turns for us again, but
// node still runs a pass of it while it closes handles, when JavaScript can
// no longer be called: the instances are marked as ending before that.
#include "native/addon/src/host_exit.h"

#include <cstdint>

#include "kestrune/addon/environment.h"

namespace kestrune::addon {
namespace {

constexpr char kEndersKey[] = "kestrune.addon.exitEnders";

// Takes off the environment whatever exception a read of the host's objects
// left: nothing may leave an 'exit' listener, or node makes the host's exit
// status 1 and prints the stack. A failed read means "not there".
void clearPendingException(napi_env env) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value ignored = nullptr;
    napi_get_and_clear_last_exception(env, &ignored);
  }
}

bool isObject(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  return value != nullptr && napi_typeof(env, value, &type) == napi_ok && type == napi_object;
}

// globalThis.process; false (and nothing pending) when it is not there, or
// not an object, or its getter throws.
bool processObject(napi_env env, napi_value* process) {
  napi_value global = nullptr;
  bool found = napi_get_global(env, &global) == napi_ok &&
               napi_get_named_property(env, global, "process", process) == napi_ok &&
               isObject(env, *process);
  if (!found) clearPendingException(env);
  return found;
}

// Whether the process is really going away. node sets process._exiting
// before it emits each 'exit' of its own (the loop ran dry, process.exit(),
// an uncaught exception), and only then; an 'exit' emitted by hand (a test
// hook, a library's flush helper) leaves it false and the process goes on.
// Anything else (no such property, a getter that throws) reads as not
// exiting: the environment's clean-up still ends every instance. A getter's
// exception is taken off the environment, or it would leave the listener and
// make the host's exit status 1.
bool processExiting(napi_env env, napi_value process) {
  napi_value exiting = nullptr;
  bool flag = false;
  if (napi_get_named_property(env, process, "_exiting", &exiting) != napi_ok) {
    clearPendingException(env);
    return false;
  }
  return napi_get_value_bool(env, exiting, &flag) == napi_ok && flag;
}

// process[Symbol.for(kEndersKey)] when it is the list; nothing otherwise
// (and nothing pending).
napi_value enders(napi_env env, napi_value process) {
  napi_value key = nullptr, list = nullptr;
  bool isArray = false;
  if (node_api_symbol_for(env, kEndersKey, sizeof kEndersKey - 1, &key) != napi_ok ||
      napi_get_property(env, process, key, &list) != napi_ok ||
      napi_is_array(env, list, &isArray) != napi_ok || !isArray) {
    clearPendingException(env);
    return nullptr;
  }
  return list;
}

// One load's own: ends the instance of the environment it was made in.
napi_value endInstance(napi_env env, napi_callback_info) {
  if (AddonInstance* instance = addonInstance(env)) instance->beginEnding();
  return nullptr;
}

// Calls every function of the list. The list can be reached by the host
// (through its registered symbol): an element that cannot be read, is not a
// function or throws is passed over, and the rest still run.
void callEnders(napi_env env, napi_value list) {
  napi_value undefined = nullptr;
  std::uint32_t count = 0;
  if (napi_get_undefined(env, &undefined) != napi_ok ||
      napi_get_array_length(env, list, &count) != napi_ok) {
    clearPendingException(env);
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    napi_value ender = nullptr;
    napi_valuetype type = napi_undefined;
    if (napi_get_element(env, list, i, &ender) == napi_ok &&
        napi_typeof(env, ender, &type) == napi_ok && type == napi_function) {
      napi_call_function(env, undefined, ender, 0, nullptr, nullptr);
    }
    clearPendingException(env);
  }
}

// The listener: every load's ender, when the process is exiting. The
// process is the emitter that calls it (`this`), so a host that hides or
// replaces globalThis.process (a getter that throws, say) still has its
// real exit heard; the global is read only when `this` is not an object.
napi_value onProcessExit(napi_env env, napi_callback_info info) {
  napi_value process = nullptr;
  if (napi_get_cb_info(env, info, nullptr, nullptr, &process, nullptr) != napi_ok ||
      !isObject(env, process)) {
    if (!processObject(env, &process)) return nullptr;
  }
  if (processExiting(env, process)) {
    if (napi_value list = enders(env, process)) callEnders(env, list);
  }
  clearPendingException(env);
  return nullptr;
}

// The first load: the list (hidden: not enumerable, not writable) and the
// listener. Returns the list.
napi_value startListening(napi_env env, napi_value process) {
  napi_value key = nullptr, list = nullptr, on = nullptr, event = nullptr, listener = nullptr;
  napi_valuetype type = napi_undefined;
  if (node_api_symbol_for(env, kEndersKey, sizeof kEndersKey - 1, &key) != napi_ok ||
      napi_create_array(env, &list) != napi_ok) {
    return nullptr;
  }
  napi_property_descriptor hidden{nullptr, key,  nullptr,      nullptr,
                                  nullptr, list, napi_default, nullptr};
  bool ready = napi_define_properties(env, process, 1, &hidden) == napi_ok &&
               napi_get_named_property(env, process, "on", &on) == napi_ok &&
               napi_typeof(env, on, &type) == napi_ok && type == napi_function &&
               napi_create_string_utf8(env, "exit", NAPI_AUTO_LENGTH, &event) == napi_ok &&
               napi_create_function(env, "kestruneAddonExit", NAPI_AUTO_LENGTH, &onProcessExit,
                                    nullptr, &listener) == napi_ok;
  napi_value args[] = {event, listener};
  if (!ready || napi_call_function(env, process, on, 2, args, nullptr) != napi_ok) return nullptr;
  return list;
}

}  // namespace

void endOnHostExit(napi_env env) {
  napi_value process = nullptr, ender = nullptr;
  std::uint32_t count = 0;
  napi_value list = nullptr;
  if (processObject(env, &process)) {
    list = enders(env, process);
    if (list == nullptr) list = startListening(env, process);
  }
  if (list == nullptr ||
      napi_create_function(env, "kestruneAddonEnd", NAPI_AUTO_LENGTH, &endInstance, nullptr,
                           &ender) != napi_ok ||
      napi_get_array_length(env, list, &count) != napi_ok ||
      napi_set_element(env, list, count, ender) != napi_ok) {
    // The clean-up still ends the instance; a host without process.on
    // loses only the earlier mark.
    clearPendingException(env);
  }
}

}  // namespace kestrune::addon
