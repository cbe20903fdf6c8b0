// Reading an export's files in the order their data lies on the disc (data
// file, then offset; in an image, the position in the image), so that a
// drive's head sweeps once instead of seeking for each file, while the
// tree written and the reports stay those of the plan's order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "viewer/base/message_sink.h"
#include "viewer/extract/export_plan.h"

namespace kelvora {

struct Extractor;

// Each step's parent: the index of the folder step it lies in, or NO_PARENT
// for the export's target.
constexpr std::size_t NO_PARENT = static_cast<std::size_t>(-1);
std::vector<std::size_t> plan_parents(const ExportPlan& plan);

// The file steps that must be written in the plan's order, among the
// folders: a file that shares its name (letter case aside) with a folder
// beside it, which the plan's numbering leaves only where a file system
// folds other letters than ASCII's.
std::vector<bool> files_kept_in_place(const ExportPlan& plan,
                                      const std::vector<std::size_t>& parents);

// The order to read file steps in (a permutation of their positions in
// steps): by where their data lies.  Files of one name in one folder keep
// their plan order among themselves, so that the same one gets "(2)".
std::vector<std::size_t> disc_order(const Extractor& x, const ExportPlan& plan,
                                    const std::vector<std::size_t>& parents,
                                    const std::vector<std::size_t>& steps);

// Holds back the reports made while it lives, each under the step it was
// made for, and gives them on in step order when it ends.  Questions are
// not held: they are asked at once.  One made while another lives (the
// same plan's steps) gives its reports on to that one under their steps.
class ReportsInPlanOrder {
 public:
  ReportsInPlanOrder();
  ~ReportsInPlanOrder();
  ReportsInPlanOrder(const ReportsInPlanOrder&) = delete;
  ReportsInPlanOrder& operator=(const ReportsInPlanOrder&) = delete;

  void at(std::size_t step) { step_ = step; }

 private:
  struct Report {
    std::size_t Step;
    MessageKind Kind;
    std::string Caption;
    std::string Text;
  };
  MessageHandler previous_;
  ReportsInPlanOrder* outer_ = nullptr;
  std::vector<Report> reports_;
  std::size_t step_ = 0;
};

}  // namespace kelvora
