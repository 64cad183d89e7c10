/*
 * Turns the flags of the records step into items: the causes for the operation records share one
 * chain, so the first that holds is reported alone, while the login history is tested
 * independently.
 */
#include "findings/record_findings.h"

namespace kelmotra {

std::vector<Finding> record_findings(const RecordsFound& found) {
  std::vector<Finding> out;
  auto no_data = [&](const char* subject, const char* text) {
    out.push_back({Level::NoData, subject, text, "", Figure{}, Span{}});
  };
  if (found.sudo_missing) {
    no_data("操作记录", "sudo 未安装，无法读取审计日志，用户执行的命令没有记录");
  } else if (!found.audit_log) {
    no_data("操作记录", "无法读取审计日志（aureport 未能读出），用户执行的命令没有记录");
  } else if (!found.audit_daemon) {
    no_data("操作记录", "auditd 未运行，审计日志中没有本期新的记录");
  }
  if (!found.login_history) {
    no_data("登录记录", "无法读取登录历史（last 未给出记录），登录次数不可信");
  }
  return out;
}

}  // namespace kelmotra
