#include "viewer/extract/engine.h"

#include <memory>

#include "viewer/extract/entry_writer.h"
#include "viewer/extract/export_plan.h"

namespace kelvora {
namespace {

// Writes what a plan says below base, in its order.  Only the chain of
// directories down to the folder being written is held open; what lies
// below a folder that cannot be written is left out.
void run_plan(Extractor& x, const ExportPlan& plan, const OutDir& base) {
  report_plan_notes(x.Cat, plan);
  x.Result.FoldersFailed += plan.FoldersRefused;
  x.ObservedBase = base.Path;                  // the observer's paths are below it
  std::vector<std::unique_ptr<OutDir>> chain;  // chain[d]: the folder at depth d
  for (const ExportStep& step : plan.Steps) {
    if (x.aborted()) {
      x.Result.Aborted = true;
      return;
    }
    if (step.Depth > chain.size()) continue;  // below a folder that was not written
    chain.resize(step.Depth);
    const OutDir& parent = step.Depth == 0 ? base : *chain.back();
    if (!step.IsFolder) {
      write_file_entry(x, step, parent);
      continue;
    }
    enter(x, parent.Path);
    auto sub = std::make_unique<OutDir>();
    if (!make_folder(x, step, parent, *sub)) continue;
    if (FileObserver* observer = x.Options.Observer)
      observer->folder(step.Entry, path_below(sub->Path, x.ObservedBase));
    chain.push_back(std::move(sub));
  }
}

PlanOptions plan_options(const Extractor& x) { return PlanOptions{x.Options.LocalText}; }

void add_totals(Extractor& x, const ExportPlan& plan) {
  x.Progress.FilesTotal += plan.FilesTotal;
  x.Progress.BytesTotal += plan.BytesTotal;
}

}  // namespace

int extract_file(Extractor& x, EntryIndex entry, const std::string& directory) {
  if (entry >= x.Cat.Entries.size() || !x.Cat.Entries[entry].is_file()) return 0;
  const std::uint32_t written = x.Result.FilesWritten;
  run_plan(x, plan_selection(x.Cat, plan_options(x), {entry}), open_existing(x, directory));
  return x.Result.FilesWritten > written ? 1 : 0;
}

int export_folder(Extractor& x, EntryIndex folder, const std::string& target) {
  export_selection(x, {folder}, target);
  return 1;
}

void export_selection(Extractor& x, const std::vector<EntryIndex>& entries,
                      const std::string& target) {
  const ExportPlan plan = plan_selection(x.Cat, plan_options(x), entries);
  add_totals(x, plan);
  if (plan.Steps.empty()) {
    report_plan_notes(x.Cat, plan);
    x.Result.FoldersFailed += plan.FoldersRefused;
    return;
  }
  enter(x, target);
  run_plan(x, plan, open_target(x, target));
}

void export_whole_cd(Extractor& x, const std::string& target) {
  const ExportPlan plan = plan_whole_cd(x.Cat, plan_options(x));
  add_totals(x, plan);
  enter(x, target);
  run_plan(x, plan, open_target(x, target));
}

void Extractor::fail(const ExportFailure& failure) const {
  if (Options.OnFailure)
    Options.OnFailure(failure);
  else
    report_failure(failure, Options.Detailed);
}

bool Extractor::aborted() const {
  return Options.ExportAborted && Options.ExportAborted->load(std::memory_order_relaxed);
}

void Extractor::report_progress() {
  if (Options.OnProgress) Options.OnProgress(Progress);
}

int Extractor::file_done(bool written, std::uint32_t size) {
  Progress.FilesDone += 1;
  if (written) {
    Result.FilesWritten += 1;
    Result.BytesWritten += size;
  } else if (!Result.Aborted) {
    Result.FilesFailed += 1;
  }
  report_progress();
  return written ? 1 : 0;
}

int Extractor::file_skipped() {
  Progress.FilesDone += 1;
  Result.FilesSkipped += 1;
  report_progress();
  return 0;
}

}  // namespace kelvora
