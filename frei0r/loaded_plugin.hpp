// A frei0r plugin file loaded as a video tool loads it, for the tests and the benchmarks.
#pragma once

#include <dlfcn.h>

#include <string>

extern "C" {
#include <frei0r.h>
}

namespace plix {

struct LoadedPlugin {
  // Stays loaded until the process ends, as the plugins' thread-local tables
  // would keep it anyway.
  explicit LoadedPlugin(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle == nullptr) {
      error = dlerror();
      return;
    }
    init = Find<int (*)()>("f0r_init");
    deinit = Find<void (*)()>("f0r_deinit");
    info = Find<void (*)(f0r_plugin_info_t*)>("f0r_get_plugin_info");
    paramInfo = Find<void (*)(f0r_param_info_t*, int)>("f0r_get_param_info");
    construct = Find<f0r_instance_t (*)(unsigned, unsigned)>("f0r_construct");
    destruct = Find<void (*)(f0r_instance_t)>("f0r_destruct");
    setParam = Find<void (*)(f0r_instance_t, f0r_param_t, int)>("f0r_set_param_value");
    getParam = Find<void (*)(f0r_instance_t, f0r_param_t, int)>("f0r_get_param_value");
    update = Find<void (*)(f0r_instance_t, double, const uint32_t*, uint32_t*)>("f0r_update");
    if (!complete()) error = path + ": an entry point of a frei0r filter is missing";
  }

  // True when the file loaded and has every entry point of a filter.
  bool complete() const {
    return handle && init && deinit && info && paramInfo && construct && destruct && setParam && getParam && update;
  }

  void* handle;
  std::string error;  // why the plugin cannot be used; empty when it can
  int (*init)() = nullptr;
  void (*deinit)() = nullptr;
  void (*info)(f0r_plugin_info_t*) = nullptr;
  void (*paramInfo)(f0r_param_info_t*, int) = nullptr;
  f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
  void (*destruct)(f0r_instance_t) = nullptr;
  void (*setParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*getParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;

 private:
  template <typename F>
  F Find(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle, name));
  }
};

}  // namespace plix
