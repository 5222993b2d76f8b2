// The settings cache: every code setting the bound engine's configuration declares, read
// from the engine and kept in step with what is set; the setting names of a camera engine;
// the default settings pushed into an engine met for the first time.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "rt_log.h"
#include "service_internal.h"

namespace {

// Keeps two lists on the device: code groups with their numeric parameters, and setting nodes.
// Building the cache creates the entries with value 0, and read_back_settings then fills them from
// the engine. After that a set goes to the engine first and into the cache once accepted, while a
// get is answered from the cache alone. Defaults go straight to the engine and bypass the cache,
// so only a later read-back shows them. Releasing frees both lists and leaves them empty for the
// next build.
constexpr char kCodeFile[] = "EngineSettingCodeEN";
constexpr char kDefaultFile[] = "DEFAULTEN";
// The default walk names a code in a context of this size.
constexpr size_t kDefaultCodeSize = 16;

// Stores a name into a cache field; a longer one is cut, and said so.
void copy_code_name(char (&field)[CODE_NAME_SIZE], const char *name) {
    // The name must not be NULL; both callers test it first. Lookups compare whole names, so an
    // entry that was cut answers only to its cut form.
    size_t n = strlen(name);
    if (n > CODE_NAME_SIZE - 1) {
        rt_log(LOG_LEVEL_OPER, "Code name [%s] longer than %d characters, cut", name, CODE_NAME_SIZE - 1);
        n = CODE_NAME_SIZE - 1;
    }
    memcpy(field, name, n);
    field[n] = '\0';
}

CODE_GROUP *group_of(struct list_head *node) {
    // Steps back from the embedded link to the record that holds it. Valid only for links inside a
    // CODE_GROUP, never for the list head in the device.
    return reinterpret_cast<CODE_GROUP *>(reinterpret_cast<char *>(node) - offsetof(CODE_GROUP, node));
}

SETTING_NODE *setting_of(struct list_head *node) {
    return reinterpret_cast<SETTING_NODE *>(reinterpret_cast<char *>(node) - offsetof(SETTING_NODE, link));
}

CODE_GROUP *find_group(DEVICE_OBJECT *device, const char *code) {
    // The list is circular: the walk ends on returning to the head, which is no group. With two
    // groups of one name the first is found.
    for (struct list_head *n = device->codeGroups.next; n != &device->codeGroups; n = n->next)
        if (strcmp(group_of(n)->name, code) == 0) return group_of(n);
    return nullptr;
}

CODE_PARAM *find_param(CODE_GROUP *group, const char *param) {
    // Accepts NULL so that the result of find_group can be passed in untested.
    if (group == nullptr) return nullptr;
    for (int i = 0; i < group->count; ++i)
        if (strcmp(group->entries[i].name, param) == 0) return &group->entries[i];
    return nullptr;
}

// The group's cached value of param, 0 when not cached.
int cached_in_group(DEVICE_OBJECT *device, const char *code, const char *param) {
    CODE_PARAM *entry = find_param(find_group(device, code), param);
    return entry != nullptr ? code_param_value(entry) : 0;
}

// Context of the parameter walk: capacity is the number of entries allocated, while group->count
// is the number filled so far.
struct ParamFill {
    CODE_GROUP *group;
    int capacity;
};

// Length limits an engine leaves to the service: a minimum above the cached maximum, a
// maximum below the cached minimum, or either at 0, is refused.
bool length_refused(DEVICE_OBJECT *device, ENGINE_RECORD *r, const char *code, const char *param,
                    const char *value) {
    bool min = strcmp(param, "Minlen") == 0;
    bool max = strcmp(param, "Maxlen") == 0;
    if (!min && !max) return false;
    // Only an engine that answers 1 here leaves the check to the service; for others, or without
    // the operation, nothing is refused at this point.
    if (r->scanner_ioctrl == nullptr || r->scanner_ioctrl(r, SCANNER_IOCTRL_CHECK_LENGTH, 0, nullptr) != 1) return false;
    int v = atoi(value);
    // Text that is no number also gives 0 from atoi and is refused with it.
    if (v == 0) return true;
    // With Minlen 4 and Maxlen 20 cached, a Minlen of 25 or a Maxlen of 3 is refused, while a
    // Minlen of 20 passes, since equal limits are allowed. To move to 25 and 30, Maxlen must be
    // set first. A limit that is not cached counts as 0, so any positive Minlen is then refused.
    int other = cached_in_group(device, code, min ? "Maxlen" : "Minlen");
    if (min && v > other) {
        rt_log(LOG_LEVEL_OPER, "Set Minlen Error\n");
        return true;
    }
    if (max && v < other) {
        rt_log(LOG_LEVEL_OPER, "Set Maxlen Error\n");
        return true;
    }
    return false;
}

// Carries the code name and the device through the single context pointer of the parameter walk.
struct DefaultCode {
    char code[kDefaultCodeSize];
    DEVICE_OBJECT *device;
};

void find_setting_value(XML_NODE *param, const char *name, void *context) {
    DefaultCode *ctx = static_cast<DefaultCode *>(context);
    // The content is a copy owned here, and it is freed at the end whether or not an engine took
    // it.
    char *value = XMLNodeGetContent(param);
    if (value == nullptr) return;
    ENGINE_RECORD *r = device_current(ctx->device);
    if (r == nullptr || r->scanner_set == nullptr) {
        rt_log(LOG_LEVEL_OPER, "%s scn_set Error", "find_setting_value");
    } else {
        rt_log(LOG_LEVEL_OPER, "%s [%s] [%s] [%s]", r->name, ctx->code, name, value);
        // Sent directly rather than through set_code_param: neither the cached value nor the
        // length check can hold a default back.
        r->scanner_set(r, ctx->code, name, value);
    }
    free(value);
}

void apply_default_group(XML_NODE *code, const char *name, void *device) {
    if (XMLGetChildrenCount(code) == 0) return;
    // Never sent under a cut name: the engine would take it for another code.
    if (strlen(name) > kDefaultCodeSize - 1) {
        rt_log(LOG_LEVEL_OPER, "%s code [%s] longer than %zu characters, skipped", "sync_default_setting", name,
               kDefaultCodeSize - 1);
        return;
    }
    DefaultCode ctx{};
    snprintf(ctx.code, sizeof ctx.code, "%s", name);
    ctx.device = static_cast<DEVICE_OBJECT *>(device);
    XMLGetChildrenInfo(code, find_setting_value, &ctx);
}

}  // namespace

int add_code_param(XML_NODE *, const char *name, void *fill) {
    ParamFill *f = static_cast<ParamFill *>(fill);
    // The array was sized once from the child count, so this bound keeps the walk inside it.
    // Unnamed children are passed over and leave count below capacity.
    if (name == nullptr || f->group->count >= f->capacity) return 0;
    CODE_PARAM *entry = &f->group->entries[f->group->count];
    copy_code_name(entry->name, name);
    // A placeholder until read_back_settings asks the engine.
    entry->value = 0;
    f->group->count += 1;
    return 0;
}

int add_code_group(XML_NODE *code, const char *name, DEVICE_OBJECT *device) {
    if (name == nullptr || device == nullptr) return -1;
    CODE_GROUP *group = static_cast<CODE_GROUP *>(calloc(1, sizeof(CODE_GROUP)));
    if (group == nullptr) return -1;
    copy_code_name(group->name, name);
    int declared = XMLGetChildrenCount(code);
    // A code without children is still listed, with no array and a count of 0, so the loops over
    // entries never touch the NULL pointer.
    if (declared > 0) {
        group->entries = static_cast<CODE_PARAM *>(calloc(static_cast<size_t>(declared), sizeof(CODE_PARAM)));
        // The group is not in the list yet, so freeing it is enough.
        if (group->entries == nullptr) {
            free(group);
            return -1;
        }
        ParamFill fill{group, declared};
        XMLGetChildrenInfo(code, [](XML_NODE *n, const char *s, void *f) { add_code_param(n, s, f); }, &fill);
    }
    // Linked last, when its entries are filled: a failure above leaves the device's list as it
    // was.
    list_add_tail(&device->codeGroups, &group->node);
    return 0;
}

int add_setting_value(XML_NODE *element, char *name, char *, void *device) {
    if (element == nullptr || device == nullptr) return -1;
    char *value = XMLNodeGetContent(XMLGetAtter(element, "value"));
    // A missing or empty value adds no node, yet the answer is still 0.
    if (value != nullptr && value[0] != '\0') {
        SETTING_NODE *node = get_setting_value(name, value);
        // From here the device's list owns the node, and release_settings_cache frees it.
        if (node != nullptr) list_add_tail(&static_cast<DEVICE_OBJECT *>(device)->settings, &node->link);
    }
    free(value);
    return 0;
}

bool build_settings_cache(DEVICE_OBJECT *device, ENGINE_RECORD *r) {
    XML_HANDLE *codes = r->engineXml;
    bool readable = true;
    if (r->Scantype == ENGINE_KIND_CAMERA) {
        char path[RT_PATH_MAX] = {};
        // A code file that is not found leaves the result true; only one that is found but cannot
        // be opened makes it false.
        if (GetConfigPath(path, kCodeFile) > 0) {
            r->codeXml = XMLOpenDecrypt(path, kServiceConfigKey);
            // Without it no code is cached and nothing decodes: say which file failed.
            if (r->codeXml == nullptr) {
                rt_log(LOG_LEVEL_OPER, "%s cannot read [%s]", "build_settings_cache", path);
                readable = false;
            }
        }
        codes = r->codeXml;
        if (codes != nullptr)
            XMLFindCurCallProcForSubName(codes, XMLFindCurOnce(codes, nullptr, "EngineSetCodeValue"), "name",
                                         add_setting_value, device);
    }
    if (codes == nullptr) return readable;
    XMLFindChildrenCallProc(
        codes, nullptr, "Code",
        [](XML_NODE *code, const char *name, void *d) { add_code_group(code, name, static_cast<DEVICE_OBJECT *>(d)); },
        device);
    return readable;
}

void release_settings_cache(DEVICE_OBJECT *device) {
    // The head's next link is read afresh each round, because the node it pointed to has just been
    // freed. The loop ends when the head points to itself.
    while (device->settings.next != &device->settings) {
        SETTING_NODE *node = setting_of(device->settings.next);
        list_del(&node->link);
        free(node);
    }
    while (device->codeGroups.next != &device->codeGroups) {
        CODE_GROUP *group = group_of(device->codeGroups.next);
        list_del(&group->node);
        // The entries go first, as their only pointer is in the group.
        free(group->entries);
        free(group);
    }
}

void sync_default_setting(DEVICE_OBJECT *device) {
    char path[RT_PATH_MAX] = {};
    int found = GetConfigPath(path, kDefaultFile);
    rt_log(LOG_LEVEL_OPER, "%s found:%d", "sync_default_setting", found);
    if (found <= 0) return;
    rt_log(LOG_LEVEL_OPER, "Fount Default XML [%s]", path);
    XML_HANDLE *defaults = XMLOpenDecrypt(path, kServiceConfigKey);
    if (defaults == nullptr) return;
    rt_log(LOG_LEVEL_OPER, "**************************Default Setting*************************");
    // The engine must be bound before this call: its name selects the elements to walk, and with
    // none bound nothing is pushed.
    ENGINE_RECORD *r = device_current(device);
    if (r != nullptr) XMLFindChildrenCallProc(defaults, nullptr, r->name, apply_default_group, device);
    static const char kClosing[] = "******************************************************************";
    static_assert(sizeof kClosing == 67, "a line of 66 stars");
    rt_log(LOG_LEVEL_OPER, "%s", kClosing);
    XMLClose(defaults);
}

// Gives the length written, so a cached 0 ("0", length 1) differs from a setting that is not
// cached (0, buffer untouched).
int lookup_cached_value(DEVICE_OBJECT *device, const char *code, const char *param, char *out) {
    if (device == nullptr || device_current(device) == nullptr || code == nullptr || param == nullptr ||
        out == nullptr)
        return 0;
    CODE_PARAM *entry = find_param(find_group(device, code), param);
    if (entry == nullptr) return 0;
    return sprintf(out, "%d", code_param_value(entry));
}

int dev_get_param(DEVICE_OBJECT *device, const char *code, const char *param, char *out) {
    ENGINE_RECORD *r = device != nullptr ? device_current(device) : nullptr;
    // The engine's scanner_get is tested but not called: an engine without it answers -1 even for
    // a cached setting.
    if (r == nullptr || r->scanner_get == nullptr) return -1;
    return lookup_cached_value(device, code, param, out);
}

int set_code_param(DEVICE_OBJECT *device, const char *code, const char *param, const char *value) {
    ENGINE_RECORD *r = device != nullptr ? device_current(device) : nullptr;
    if (r == nullptr || r->scanner_set == nullptr || code == nullptr || param == nullptr || value == nullptr)
        return -1;
    char cached[16] = {};
    // A value the cache already holds is not sent again. The comparison is by number, so "07"
    // matches a cached 7. A setting that is not cached gives length 0 and goes on to the engine.
    if (lookup_cached_value(device, code, param, cached) > 0 && atoi(cached) == atoi(value)) return 0;
    if (length_refused(device, r, code, param, value)) return -1;
    // The engine decides before the cache changes, so a refused value leaves the old one readable.
    if (r->scanner_set(r, code, param, value) != 0) return -1;
    rt_log(LOG_LEVEL_OPER, "set_code_param [%s] [%s] [%s]", code, param, value);
    CODE_PARAM *entry = find_param(find_group(device, code), param);
    // A setting the configuration does not declare is still sent and reported as set, but not
    // remembered.
    if (entry != nullptr) code_param_store(entry, atoi(value));
    return 0;
}

// The caller must pass an engine that has scanner_sync, which is called untested for every entry.
// The engine's answer replaces whatever the cache held.
void read_back_settings(DEVICE_OBJECT *device, ENGINE_RECORD *r) {
    static const char kStars[] = "********************************************************";
    static_assert(sizeof kStars == 57, "a line of 56 stars");
    rt_log(LOG_LEVEL_OPER, "%s", kStars);
    for (struct list_head *n = device->codeGroups.next; n != &device->codeGroups; n = n->next) {
        CODE_GROUP *group = group_of(n);
        rt_log(LOG_LEVEL_OPER, " %s", group->name);
        for (int i = 0; i < group->count; ++i) {
            CODE_PARAM *entry = &group->entries[i];
            int value = r->scanner_sync(r, group->name, entry->name);
            code_param_store(entry, value);
            rt_log(LOG_LEVEL_OPER, "        %s [%d]", entry->name, value);
        }
    }
    rt_log(LOG_LEVEL_OPER, "%s", kStars);
}
