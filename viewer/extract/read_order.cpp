/*
 * Works out, for an export plan, each step's parent folder, which file steps must stay in plan
 * order beside a folder of the same name, and the order in which to read file steps by where their
 * data lies. plan_parents feeds the other two, which key names by parent index and byte-lowered
 * name, so twins are found the same way in both. disc_order returns positions into the steps it is
 * given, not step indices. ReportsInPlanOrder instances nest through the file-level Innermost
 * pointer and must end in reverse order of creation, since each destructor puts back the handler
 * and pointer it replaced.
 */
#include "viewer/extract/read_order.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <optional>
#include <tuple>

#include "viewer/extract/engine.h"

namespace kelvora {
namespace {

// Each byte is lowered on its own, cast to unsigned char first as std::tolower requires for bytes
// above 127, so "Readme.txt" and "README.TXT" give one key.
std::string folded(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Where a file's data lies: known ones first, by stream and offset.
struct Place {
  // Defaults to true, so the default Place returned for steps with no readable data sorts after
  // every known one.
  bool Unknown = true;
  std::string Stream;
  std::uint64_t Offset = 0;

  // Compares Unknown first (false before true), then stream, then offset: {false,"a",10} <
  // {false,"b",0} < {true,"",0}.
  bool operator<(const Place& o) const {
    return std::tie(Unknown, Stream, Offset) < std::tie(o.Unknown, o.Stream, o.Offset);
  }
};

}  // namespace

// Steps come depth-first, with Depth 0 directly in the target. For folder A (0), file f (1),
// folder B (1), file g (2), file h (1): f and B get A, B is pushed, g gets B, and h cuts the chain
// back to size 1 and gets A.
std::vector<std::size_t> plan_parents(const ExportPlan& plan) {
  std::vector<std::size_t> parents(plan.Steps.size(), NO_PARENT);
  std::vector<std::size_t> chain;  // chain[d]: the folder step at depth d
  for (std::size_t i = 0; i < plan.Steps.size(); ++i) {
    const ExportStep& step = plan.Steps[i];
    // Drops the folders at this depth or deeper, whose subtrees ended when this step began.
    chain.resize(std::min(chain.size(), step.Depth));
    // A step deeper than the chain reaches has no folder recorded at the depth above it and gets
    // NO_PARENT rather than an unrelated folder.
    parents[i] = step.Depth == 0 || chain.size() < step.Depth ? NO_PARENT : chain.back();
    // A folder is pushed only when all its ancestors are in the chain, so chain[d] always sits at
    // depth d.
    if (step.IsFolder && chain.size() == step.Depth) chain.push_back(i);
  }
  return parents;
}

// Refused steps and folders stay false; a file is marked only when a non-refused folder with the
// same parent has its lowered name.
std::vector<bool> files_kept_in_place(const ExportPlan& plan,
                                      const std::vector<std::size_t>& parents) {
  std::set<std::pair<std::size_t, std::string>> folders;
  for (std::size_t i = 0; i < plan.Steps.size(); ++i)
    if (plan.Steps[i].IsFolder && !plan.Steps[i].refused())
      folders.insert({parents[i], folded(plan.Steps[i].Name)});
  std::vector<bool> kept(plan.Steps.size(), false);
  for (std::size_t i = 0; i < plan.Steps.size(); ++i) {
    const ExportStep& step = plan.Steps[i];
    if (step.IsFolder || step.refused()) continue;
    kept[i] = folders.count({parents[i], folded(step.Name)}) != 0;
  }
  return kept;
}

// Gives each step a place, moves all files of one name in one folder to the earliest place among
// them, then stable-sorts positions by place; because the sort is stable, such twins keep their
// input order.
std::vector<std::size_t> disc_order(const Extractor& x, const ExportPlan& plan,
                                    const std::vector<std::size_t>& parents,
                                    const std::vector<std::size_t>& steps) {
  // Where each data file starts in the image; opened once each, silently
  // (the read itself reports what fails).
  std::map<std::string, std::optional<std::uint64_t>> starts;
  // Refused steps, entries past the catalogue, and data files that are unnamed or fail
  // unsafe_name_reason get the unknown place. With Viewer.Files the offset is the data file's
  // start plus DataOffset and Stream stays empty, so offsets compare across data files.
  auto place_of = [&](const ExportStep& step) {
    Place place;
    if (step.refused() || step.Entry >= x.Cat.Entries.size()) return place;
    const CryptItem& item = x.Cat.Entries[step.Entry];
    if (item.DataFile.empty() || unsafe_name_reason(item.DataFile)) return place;
    if (x.Viewer.Files) {
      auto found = starts.find(item.DataFile);
      // Each data file is opened once; a failed open is cached as nullopt, so its later entries
      // are unknown without another try.
      if (found == starts.end()) {
        const FileRange range = x.Viewer.Files->open(local_name(item.DataFile));
        found = starts
                    .emplace(item.DataFile,
                             range ? std::optional<std::uint64_t>(range.Start) : std::nullopt)
                    .first;
      }
      if (!found->second) return place;
      place.Offset = *found->second + item.DataOffset;
    } else {
      place.Stream = folded(item.DataFile);
      place.Offset = item.DataOffset;
    }
    place.Unknown = false;
    return place;
  };
  std::vector<Place> places;
  places.reserve(steps.size());
  // Files of one name in one folder are read where the first of them lies.
  std::map<std::pair<std::size_t, std::string>, Place> first_of_name;
  for (std::size_t s : steps) {
    const ExportStep& step = plan.Steps[s];
    Place place = place_of(step);
    if (!step.refused()) {
      const auto key = std::make_pair(parents[s], folded(step.Name));
      // emplace keeps an existing entry, which is then lowered to the smaller place: twins at
      // offsets 500 and 200 both get 200.
      auto [it, added] = first_of_name.emplace(key, place);
      if (!added && place < it->second) it->second = place;
    }
    places.push_back(std::move(place));
  }
  // A second pass is needed because a key's smallest place is known only after every step has been
  // seen.
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const ExportStep& step = plan.Steps[steps[k]];
    if (!step.refused())
      places[k] = first_of_name[std::make_pair(parents[steps[k]], folded(step.Name))];
  }
  std::vector<std::size_t> order(steps.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return places[a] < places[b]; });
  return order;
}

namespace {
// The most recent live instance; construction pushes onto it and destruction pops back to outer_.
ReportsInPlanOrder* Innermost = nullptr;  // the one whose handler is installed
}  // namespace

// Each message other than a YesNo question is stored under the current step_ and answered OK.
// Questions go at once to the handler that was installed before, or are answered no when there was
// none.
ReportsInPlanOrder::ReportsInPlanOrder() : outer_(Innermost) {
  Innermost = this;
  previous_ = set_message_handler(
      [this](MessageKind kind, const std::string& caption, const std::string& text) {
        if (kind == MessageKind::YesNo)
          return previous_ ? previous_(kind, caption, text) : ANSWER_NO;
        reports_.push_back({step_, kind, caption, text});
        return ANSWER_OK;
      });
}

// The handler and Innermost are put back before the replay, so the reports reach the outer
// instance, under their steps set through at(), instead of being caught here again. stable_sort
// keeps one step's reports in the order they were made.
ReportsInPlanOrder::~ReportsInPlanOrder() {
  set_message_handler(previous_);
  Innermost = outer_;
  std::stable_sort(reports_.begin(), reports_.end(),
                   [](const Report& a, const Report& b) { return a.Step < b.Step; });
  for (const Report& r : reports_) {
    if (outer_) outer_->at(r.Step);
    // Text goes in as the argument to "%s", so a percent sign in it is never read as a format.
    if (r.Kind == MessageKind::Plain)
      show_plain_message(r.Caption.c_str(), r.Text.c_str());
    else
      show_error(r.Caption.c_str(), "%s", r.Text.c_str());
  }
}

}  // namespace kelvora
