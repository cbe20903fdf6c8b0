#include "viewer/extract/engine.h"

#include <algorithm>
#include <memory>

#include "viewer/extract/entry_writer.h"
#include "viewer/extract/export_plan.h"
#include "viewer/extract/read_order.h"

namespace kelvora {
namespace {

// A folder made: the observer hears of it.
void folder_made(Extractor& x, const ExportStep& step, const OutDir& sub) {
  if (FileObserver* observer = x.Options.Observer)
    observer->folder(step.Entry, path_below(sub.Path, x.ObservedBase));
}

// As run_plan, but the files' data is read in the order it lies on the
// disc (read_order.h): the folders are made first, in the plan's order,
// each held open; then the files are read and written by their place on
// the disc.  Reports, and the list of damaged files, come out in the plan's
// order.
void run_plan_in_disc_order(Extractor& x, const ExportPlan& plan, const OutDir& base) {
  report_plan_notes(x.Cat, plan);
  x.Result.FoldersFailed += plan.FoldersRefused;
  x.ObservedBase = base.Path;
  const std::vector<std::size_t> parents = plan_parents(plan);
  const std::vector<bool> in_place = files_kept_in_place(plan, parents);
  ReportsInPlanOrder reports;
  const std::size_t damaged_before = x.DamagedFiles.size();
  std::vector<std::size_t> damaged_steps;
  const auto write_file = [&](std::size_t i, const OutDir& parent) {
    reports.at(i);
    write_file_entry(x, plan.Steps[i], parent);
    damaged_steps.resize(x.DamagedFiles.size() - damaged_before, i);
  };
  std::vector<std::shared_ptr<OutDir>> chain;  // chain[d]: the folder at depth d
  std::vector<std::pair<std::size_t, std::shared_ptr<OutDir>>> files;  // null: base
  bool stopped = false;
  for (std::size_t i = 0; i < plan.Steps.size(); ++i) {
    const ExportStep& step = plan.Steps[i];
    reports.at(i);
    if (x.Result.TargetFailed) break;
    if (x.aborted()) {
      stopped = true;
      break;
    }
    if (step.Depth > chain.size()) continue;  // below a folder that was not written
    chain.resize(step.Depth);
    const OutDir& parent = step.Depth == 0 ? base : *chain.back();
    if (!step.IsFolder) {
      if (in_place[i])
        write_file(i, parent);
      else
        files.emplace_back(i, step.Depth == 0 ? nullptr : chain.back());
      continue;
    }
    enter(x, parent.Path);
    auto sub = std::make_shared<OutDir>();
    if (!make_folder(x, step, parent, *sub)) continue;
    folder_made(x, step, *sub);
    chain.push_back(std::move(sub));
  }
  chain.clear();
  std::vector<std::size_t> steps;
  steps.reserve(files.size());
  for (const auto& file : files) steps.push_back(file.first);
  if (!stopped && !x.Result.TargetFailed) {
    for (std::size_t k : disc_order(x, plan, parents, steps)) {
      if (x.Result.TargetFailed) break;
      if (x.aborted() || x.Result.Aborted) {
        stopped = true;
        break;
      }
      write_file(files[k].first, files[k].second ? *files[k].second : base);
    }
  }
  if (stopped) x.Result.Aborted = true;
  std::vector<std::size_t> by_step(damaged_steps.size());
  for (std::size_t i = 0; i < by_step.size(); ++i) by_step[i] = i;
  std::stable_sort(by_step.begin(), by_step.end(), [&](std::size_t a, std::size_t b) {
    return damaged_steps[a] < damaged_steps[b];
  });
  std::vector<DamagedFile> sorted;
  for (std::size_t i : by_step) sorted.push_back(std::move(x.DamagedFiles[damaged_before + i]));
  std::move(sorted.begin(), sorted.end(), x.DamagedFiles.begin() + damaged_before);
}

// Writes what a plan says below base, in its order.  Only the chain of
// directories down to the folder being written is held open; what lies
// below a folder that cannot be written is left out.
void run_plan(Extractor& x, const ExportPlan& plan, const OutDir& base) {
  if (!x.Options.DryRun && !base.Dir.is_open()) {
    // A target that cannot be had fails once, not once per entry below it.
    x.Result.TargetFailed = true;
    x.fail(ExportFailure{
        FailedStep::TargetNotMade, base.WhyAt.empty() ? base.Path : base.WhyAt, {}, {}, base.Why});
    return;
  }
  if (x.Options.DiscOrder && static_cast<std::size_t>(std::count_if(
                                 plan.Steps.begin(), plan.Steps.end(), [](const ExportStep& s) {
                                   return s.IsFolder;
                                 })) <= x.Options.MostHeldFolders) {
    run_plan_in_disc_order(x, plan, base);
    return;
  }
  report_plan_notes(x.Cat, plan);
  x.Result.FoldersFailed += plan.FoldersRefused;
  x.ObservedBase = base.Path;                  // the observer's paths are below it
  std::vector<std::unique_ptr<OutDir>> chain;  // chain[d]: the folder at depth d
  for (const ExportStep& step : plan.Steps) {
    if (x.Result.TargetFailed) return;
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
    folder_made(x, step, *sub);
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

void export_each_file(Extractor& x, const std::vector<EntryIndex>& files,
                      const std::string& directory) {
  ExportPlan plan;
  for (EntryIndex e : files) {
    ExportPlan one = plan_selection(x.Cat, plan_options(x), {e});
    const std::size_t at = plan.Steps.size();
    for (PlanNote& note : one.Notes) {
      if (note.Step != NO_STEP) note.Step += at;
      if (note.Folder != NO_STEP) note.Folder += at;
      plan.Notes.push_back(std::move(note));
    }
    for (ExportStep& step : one.Steps) plan.Steps.push_back(std::move(step));
    plan.FoldersRefused += one.FoldersRefused;
    plan.FilesTotal += one.FilesTotal;
    plan.BytesTotal += one.BytesTotal;
  }
  add_totals(x, plan);
  run_plan(x, plan, open_existing(x, directory));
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
