#pragma once

#include "plugins/PluginCatalogEntry.h"

#include <memory>
#include <string>
#include <vector>

namespace quillvane
{

// The catalog's records of status ready, as last published by the catalog (after it loads and
// after every scan merge). Engines admit an outside plug-in only when its module is listed here
// with the fingerprint it has now, so a module that was never scanned, or was changed since its
// scan, never loads. Thread-safe; nothing published admits nothing.
void publishReadyPluginRecords(const std::vector<PluginCatalogEntry>& catalog);

// The published ready records; empty before the first publication.
[[nodiscard]] std::shared_ptr<const std::vector<PluginCatalogEntry>> readyPluginRecords();

// Whether a ready record's location is `modulePath` and its fingerprint is `fingerprint` (which
// must not be empty).
[[nodiscard]] bool readyPluginRecordMatches(const std::string& modulePath, const std::string& fingerprint);

// Ready records of modules a self-check scanned itself with the isolated scanner, admitted
// beside the catalog's while the object lives, without touching the user's catalog. They match
// under the same rule: the module at that location with that fingerprint. The previous set comes
// back when the object ends. Message thread.
class ScopedReadyPluginRecords
{
public:
    explicit ScopedReadyPluginRecords(std::vector<PluginCatalogEntry> records);
    ~ScopedReadyPluginRecords();
    ScopedReadyPluginRecords(const ScopedReadyPluginRecords&) = delete;
    ScopedReadyPluginRecords& operator=(const ScopedReadyPluginRecords&) = delete;

private:
    std::shared_ptr<const std::vector<PluginCatalogEntry>> previous;
};

} // namespace quillvane
