// Holding back what would end the program while tovix.cfg is replaced, so
// that it ends only once the old file or the new one is whole.
#pragma once

#include <memory>

namespace tovix {

class StopHold {
 public:
  // Starts holding; the destructor lets what was held act.
  StopHold();
  ~StopHold();
  StopHold(const StopHold&) = delete;
  StopHold& operator=(const StopHold&) = delete;

  // Something asked the program to end meanwhile, and the caller did not
  // hold it back already (what the caller holds would never act, and the
  // replacement would be begun again for ever).
  bool StopRequested() const;
  // From here on StopRequested says no: what is held acts only once the
  // replacement is done. For a second attempt, after a stop whose handler
  // let the program go on; a stream of such signals would otherwise begin
  // the replacement again for each of them.
  void FinishFirst();
  // A write beyond the size the process may write raised the file-size
  // signal; the failure is reported as a disk write error instead.
  void ForgetFileSizeSignal();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tovix
