#include "records/generate_external_device_record.h"

#include <utility>

namespace kelmotra {

ExternalDeviceRecord::ExternalDeviceRecord(std::string output_dir_, std::string start_time_,
                                           std::string end_time_)
    : output_dir(std::move(output_dir_)),
      start_time(std::move(start_time_)),
      end_time(std::move(end_time_)),
      logger("generate_external_device_record.ExternalDeviceRecord") {}

void ExternalDeviceRecord::Record() { logger.info("get in devicesamples"); }
void ExternalDeviceRecord::userLoginCounts() {}
void ExternalDeviceRecord::useCmdHistory() {}
void ExternalDeviceRecord::useCmdSummary() {}

}  // namespace kelmotra
