#include "findings/advice.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "findings/figure_text.h"
#include "graphs/graph_sections.h"

namespace kelmotra {
namespace {

// What a row needs to be chosen; a row without is the fallback of its check and level.
enum class Needs { Nothing, Ethtool, UtilLinuxLast, CpuRanking, MemoryRanking };

// One recommendation: the items it is for (their kind, and their subject: the
// whole subject, or a prefix ending in "*" whose rest is the item's own name),
// their level, what it needs, its text, and a phrase the item's text must hold
// ("" for any). In the text, {name} is that name
// and {plugin} the collectd plugin of the item's section; text in backticks is
// a command or setting, shown as code, never run.
struct AdviceRow {
  ItemKind kind;
  const char* subject;
  Level level;
  Needs needs;
  const char* text;
  const char* phrase = "";
};

constexpr ItemKind kItem = ItemKind::Other;
constexpr ItemKind kEmpty = ItemKind::EmptySection;
constexpr ItemKind kCoverage = ItemKind::Coverage;
constexpr ItemKind kNothing = ItemKind::NothingRecorded;
constexpr Level kCritical = Level::Critical;
constexpr Level kWarning = Level::Warning;
constexpr Level kNoData = Level::NoData;

// The table of advice: the first row that fits an item is its advice.
constexpr AdviceRow kAdvice[] = {
    {kItem, "CPU", kCritical, Needs::CpuRanking,
     "尽快找出占用处理器最多的进程（见进程处理器时间排行），用 `top -o %CPU` "
     "确认，再限流、迁移或扩容"},
    {kItem, "CPU", kCritical, Needs::Nothing,
     "尽快用 `top -o %CPU` 找出占用处理器最多的进程，再限流、迁移或扩容"},
    {kItem, "CPU", kWarning, Needs::CpuRanking,
     "找出占用处理器最多的进程（见进程处理器时间排行），用 `top -o %CPU` 确认，观察是否持续偏高"},
    {kItem, "CPU", kWarning, Needs::Nothing,
     "用 `top -o %CPU` 找出占用处理器最多的进程，观察是否持续偏高"},
    {kItem, "CPU", kNoData, Needs::Nothing,
     "确认 collectd 在运行并记录 {plugin} 插件的数据：`systemctl status collectd`"},
    {kItem, "其他处理器", kNoData, Needs::Nothing,
     "用 `lscpu` 核对本机的处理器，确认数据文件夹属于本机"},
    {kItem, "CPU温度 *", kCritical, Needs::Nothing,
     "尽快检查散热（风扇、散热片、机房温度），用 `sensors` 查看当前温度"},
    {kItem, "CPU温度 *", kWarning, Needs::Nothing, "检查散热和风扇，用 `sensors` 查看当前温度"},
    {kItem, "CPU温度 *", kNoData, Needs::Nothing,
     "用 `sensors` 确认传感器可读，并确认 collectd 在运行并记录 {plugin} "
     "插件的数据：`systemctl status collectd`"},
    {kItem, "系统负载", kCritical, Needs::Nothing,
     "尽快用 `vmstat 1 5` 查看运行队列（r）和 I/O 等待（wa），用 `top` "
     "找出排队的进程，再限流或扩容"},
    {kItem, "系统负载", kWarning, Needs::Nothing,
     "用 `vmstat 1 5` 查看运行队列（r）和 I/O 等待（wa），确认负载来自处理器还是磁盘"},
    {kItem, "系统负载", kNoData, Needs::Nothing,
     "确认 collectd 在运行并记录 {plugin} 插件的数据：`systemctl status collectd`"},
    {kItem, "内存", kCritical, Needs::MemoryRanking,
     "尽快找出占用内存最多的进程（见进程内存排行），用 `ps aux --sort=-rss | head` "
     "确认；查看是否有进程被 OOM 终止（`journalctl -k -g oom`）和服务的 `MemoryMax=` 上限，"
     "必要时增加内存"},
    {kItem, "内存", kCritical, Needs::Nothing,
     "尽快用 `ps aux --sort=-rss | head` 找出占用内存最多的进程；查看是否有进程被 OOM "
     "终止（`journalctl -k -g oom`）和服务的 `MemoryMax=` 上限，必要时增加内存"},
    {kItem, "内存", kWarning, Needs::MemoryRanking,
     "找出占用内存最多的进程（见进程内存排行），用 `ps aux --sort=-rss | head` "
     "确认；查看服务的 `MemoryMax=` 上限，观察是否持续增长"},
    {kItem, "内存", kWarning, Needs::Nothing,
     "用 `ps aux --sort=-rss | head` 找出占用内存最多的进程；查看服务的 `MemoryMax=` "
     "上限，观察是否持续增长"},
    {kItem, "内存", kNoData, Needs::Nothing,
     "确认 collectd 在运行并记录 {plugin} 插件的数据：`systemctl status collectd`"},
    {kItem, "文件系统 *", kCritical, Needs::Nothing,
     "尽快清理或扩容 {name}：用 `du -xh --max-depth=1 {name} | sort -h | tail` 找出占用最多的目录"},
    {kItem, "文件系统 *", kWarning, Needs::Nothing,
     "清理或扩容 {name}：用 `du -xh --max-depth=1 {name} | sort -h | tail` 找出占用最多的目录"},
    {kItem, "文件系统 *", kNoData, Needs::Nothing,
     "用 `df -h {name}` 查看 {name} 的当前用量，并确认 collectd 在运行并记录 {plugin} "
     "插件的数据：`systemctl status collectd`"},
    {kItem, "连接跟踪", kCritical, Needs::Nothing,
     "尽快调大连接跟踪表上限 `net.netfilter.nf_conntrack_max`，并用 `conntrack -L` 或 `ss -s` "
     "查看连接来自哪里"},
    {kItem, "连接跟踪", kWarning, Needs::Nothing,
     "用 `ss -s` 或 `conntrack -L` 查看连接来自哪里，必要时调大 "
     "`net.netfilter.nf_conntrack_max`"},
    {kItem, "连接跟踪", kNoData, Needs::Nothing,
     "确认 collectd 在运行并记录 {plugin} 插件的数据：`systemctl status collectd`"},
    {kItem, "文件句柄", kCritical, Needs::Nothing,
     "尽快找出打开文件最多的进程（`lsof -n | awk '{print $2}' | sort | uniq -c | sort -n | "
     "tail`），排除句柄泄漏，必要时调大 `fs.file-max`"},
    {kItem, "文件句柄", kWarning, Needs::Nothing,
     "找出打开文件最多的进程（`lsof -n | awk '{print $2}' | sort | uniq -c | sort -n | "
     "tail`），排除句柄泄漏"},
    {kItem, "文件句柄", kNoData, Needs::Nothing,
     "确认 collectd 在运行并记录 {plugin} 插件的数据：`systemctl status collectd`"},
    {kItem, "磁盘 *", kCritical, Needs::Nothing,
     "尽快备份 {name} 上的数据并安排更换磁盘；用 `smartctl -a /dev/{name}` 查看各项属性"},
    {kItem, "磁盘 *", kWarning, Needs::Nothing,
     "用 `smartctl -a /dev/{name}` 查看 {name} 的坏扇区和温度；坏扇区增长时备份数据并计划更换磁盘"},
    {kItem, "磁盘 *", kNoData, Needs::Nothing,
     "用 `smartctl -a /dev/{name}` 确认 {name} 可读，并确认 collectd 在运行并记录 {plugin} "
     "插件的数据：`systemctl status collectd`"},
    {kItem, "网口 *", kWarning, Needs::Ethtool,
     "检查 {name} 的网线、网卡驱动和对端端口；用 `ip -s link show {name}` 和 `ethtool -S {name}` "
     "查看错误计数是否仍在增长"},
    {kItem, "网口 *", kWarning, Needs::Nothing,
     "检查 {name} 的网线、网卡驱动和对端端口；用 `ip -s link show {name}` "
     "查看错误计数是否仍在增长"},
    {kItem, "网口 *", kNoData, Needs::Nothing,
     "用 `ip -s link show {name}` 查看 {name} 的状态，并确认 collectd 在运行并记录 {plugin} "
     "插件的数据：`systemctl status collectd`"},
    {kItem, "其他网口", kNoData, Needs::Nothing,
     "用 `ip addr` 核对本机的网口，确认数据文件夹属于本机"},
    {kItem, "进程 *", kCritical, Needs::Nothing,
     "用 `systemctl status {name}` 和 `journalctl -u {name}` 查看 {name} "
     "未运行的原因（服务名可能与进程名不同），处理后启动它"},
    {kItem, "进程 *", kWarning, Needs::Nothing,
     "用 `journalctl -u {name}` 查看 {name} 停止的原因（崩溃、被 OOM 终止或被人重启），"
     "服务名可能与进程名不同"},
    {kItem, "进程 *", kNoData, Needs::Nothing,
     "用 `systemctl status {name}` 查看 {name} 是否在运行，并确认 collectd 在运行并记录 "
     "{plugin} 插件的数据：`systemctl status collectd`"},
    {kCoverage, "数据采集", kCritical, Needs::Nothing,
     "用 `journalctl -u collectd` 查看 collectd 停止的原因，再启动它：`systemctl start collectd`",
     "collectd 当前未运行"},
    {kNothing, "数据采集", kCritical, Needs::Nothing,
     "用 `journalctl -u collectd` 查看 collectd 停止的原因，再启动它：`systemctl start collectd`",
     "collectd 当前未运行"},
    {kCoverage, "数据采集", kCritical, Needs::Nothing,
     "用 `systemctl status rrdcached` 查看 rrdcached 是否在运行和它停止的原因，再启动它："
     "`systemctl start rrdcached`",
     "rrdcached 可能已停止运行"},
    {kNothing, "数据采集", kCritical, Needs::Nothing,
     "用 `systemctl status rrdcached` 查看 rrdcached 是否在运行和它停止的原因，再启动它："
     "`systemctl start rrdcached`",
     "rrdcached 可能已停止运行"},
    {kCoverage, "数据采集", kCritical, Needs::Nothing,
     "用 `systemctl status collectd` 查看 collectd 是否在运行，并检查 collectd 配置中 "
     "`unixsock` 和 `rrdtool` 插件的设置"},
    {kNothing, "数据采集", kCritical, Needs::Nothing,
     "用 `systemctl status collectd` 查看 collectd 是否在运行，并检查 collectd 配置中 "
     "`unixsock` 和 `rrdtool` 插件的设置"},
    {kCoverage, "数据采集", kWarning, Needs::Nothing,
     "用 `journalctl -u collectd` 查看 collectd 中断的原因，用 `journalctl --list-boots` "
     "查看主机是否曾停机"},
    {kItem, "主机", kWarning, Needs::UtilLinuxLast,
     "用 `journalctl --list-boots` 或 `last -x reboot` 查看重启的时间，确认重启是否在计划内"},
    {kItem, "主机", kWarning, Needs::Nothing,
     "用 `journalctl --list-boots` 查看重启的时间，确认重启是否在计划内"},
    {kItem, "操作记录", kNoData, Needs::Nothing,
     "安装 sudo 和 auditd 并启动 auditd：`apt install sudo auditd`，`systemctl enable --now "
     "auditd`",
     "sudo 未安装"},
    {kItem, "操作记录", kNoData, Needs::Nothing,
     "安装并启动 auditd：`apt install auditd`，`systemctl enable --now auditd`"},
    {kItem, "登录记录", kNoData, Needs::UtilLinuxLast,
     "确认 `/var/log/wtmp` 存在且可读：`last -n 5`"},
    {kItem, "登录记录", kNoData, Needs::Nothing,
     "安装 wtmpdb 并让 PAM 记录登录：`apt install wtmpdb libpam-wtmpdb`"},
    {kEmpty, "用户进程监控", kNoData, Needs::Nothing,
     "在 collectd 配置的 `<Plugin processes>` 中为每个要监控的进程添加 `Process` 行（示例见 "
     "`/usr/share/doc/kelmotra/examples/collectd-kelmotra.conf`），再 `systemctl restart "
     "collectd`"},
    {kEmpty, "*", kNoData, Needs::Nothing,
     "在 collectd 配置中加入 `LoadPlugin {plugin}` 并按本节所需设置（示例见 "
     "`/usr/share/doc/kelmotra/examples/collectd-kelmotra.conf`），再 `systemctl restart "
     "collectd`",
     "未加载"},
    {kEmpty, "*", kNoData, Needs::Nothing,
     "在本程序的设置中调整 `disk_name_pattern`，使它认可本机 /dev 中的磁盘名",
     "disk\\_name\\_pattern"},
    {kEmpty, "*", kNoData, Needs::Nothing,
     "用 `ip addr` 查看本机网口的地址，给要监控的网口配置地址", "有地址的网口"},
    {kEmpty, "*", kNoData, Needs::Nothing,
     "在 collectd 配置中加载并设置 `{plugin}` 插件（示例见 "
     "`/usr/share/doc/kelmotra/examples/collectd-kelmotra.conf`），再 `systemctl restart "
     "collectd`"},
};

bool has(const AdviceFacts& facts, Needs needs) {
  switch (needs) {
    case Needs::Nothing:
      return true;
    case Needs::Ethtool:
      return facts.ethtool;
    case Needs::UtilLinuxLast:
      return facts.util_linux_last;
    case Needs::CpuRanking:
      return facts.cpu_ranking;
    case Needs::MemoryRanking:
      return facts.memory_ranking;
  }
  return false;
}

// The item's own name (escaped) when `row` is for it: its subject after the
// row's prefix, or "" for a row of a whole subject; nullopt-like false otherwise.
bool fits(const AdviceRow& row, const Finding& f, std::string& name) {
  if (row.kind != f.kind || row.level != f.level) return false;
  if (f.text.find(row.phrase) == std::string::npos) return false;
  const std::string_view subject = row.subject;
  if (subject.ends_with('*')) {
    const std::string_view prefix = subject.substr(0, subject.size() - 1);
    if (!f.subject.starts_with(prefix)) return false;
    name = f.subject.substr(prefix.size());
    return true;
  }
  name.clear();
  return f.subject == subject;
}

// `text` with each {name} replaced by `name` and each {plugin} by `plugin`, in
// one pass: what a name holds is never read as a placeholder.
std::string filled(std::string_view text, const std::string& name, const std::string& plugin) {
  static constexpr std::string_view kName = "{name}";
  static constexpr std::string_view kPlugin = "{plugin}";
  std::string out;
  for (size_t at = 0; at < text.size();) {
    if (text.substr(at).starts_with(kName)) {
      out += name;
      at += kName.size();
    } else if (text.substr(at).starts_with(kPlugin)) {
      out += plugin;
      at += kPlugin.size();
    } else {
      out += text[at++];
    }
  }
  return out;
}

// `code` as a code span: fenced by one backtick more than its longest run of
// them, with a blank inside each fence when it needs more than one.
std::string code_span(const std::string& code) {
  size_t longest = 0, run = 0;
  for (char c : code) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  return longest == 0 ? fence + code + fence : fence + " " + code + " " + fence;
}

// The plugin of the graph section headed `heading`; "" for none.
std::string plugin_of(const std::string& heading) {
  for (const SectionRow& row : graph_sections()) {
    if (heading == row.section.heading) return row.section.plugin;
  }
  return "";
}

// A file that stands where `path` names it (links followed).
bool exists(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

AdviceFacts advice_facts(const std::vector<ProcessUse>& processes, bool nothing_recorded) {
  AdviceFacts facts;
  facts.ethtool = exists("/usr/sbin/ethtool") || exists("/sbin/ethtool");
  // Debian 13's `last` is a link to wtmpdb; Debian 12's is util-linux's own.
  if (exists("/usr/bin/last")) {
    char resolved[PATH_MAX];
    if (::realpath("/usr/bin/last", resolved) != nullptr) {
      facts.util_linux_last = !std::string_view(resolved).ends_with("/wtmpdb");
    }
  }
  if (!nothing_recorded) {
    facts.cpu_ranking = !top_processes(processes, ProcessFigure::CpuTime, 1).empty();
    facts.memory_ranking = !top_processes(processes, ProcessFigure::ResidentPeak, 1).empty();
  }
  return facts;
}

std::string advice_line(const Finding& finding, const AdviceFacts& facts) {
  if (finding.level == Level::Normal) return "";
  std::string name;
  const auto row = std::find_if(std::begin(kAdvice), std::end(kAdvice), [&](const AdviceRow& r) {
    return has(facts, r.needs) && fits(r, finding, name);
  });
  if (row == std::end(kAdvice)) return "";
  const std::string plugin = plugin_of(finding.section);
  const std::string shown_code = without_escapes(name);
  // Outside the backticks the name stays escaped; inside, each span is fenced anew.
  std::string out = "建议：";
  const std::string_view text = row->text;
  bool in_code = false;
  for (size_t from = 0; from <= text.size();) {
    const size_t tick = std::min(text.find('`', from), text.size());
    const std::string part =
        filled(text.substr(from, tick - from), in_code ? shown_code : name, plugin);
    out += in_code ? code_span(part) : part;
    in_code = !in_code;
    from = tick + 1;
  }
  return out + "。";
}

}  // namespace kelmotra
