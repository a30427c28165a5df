// The personal summary's stylesheet: see personal_summary_style.h.
#include "summary/personal_summary_style.h"

namespace qm_vault::personal_summary_html::detail {
namespace {

constexpr std::string_view kStylesheet = R"css(
@page{size:Letter;margin:16mm 15mm 17mm 15mm;@top-right{content:"Personal Health Summary";font-size:7.5px;color:#8a939d}@bottom-left{content:"This lists your own health record. It is not medical advice and does not tell you what is wrong or what to do.";font-size:7.5px;color:#8a939d}@bottom-right{content:"Page " counter(page) " of " counter(pages);font-size:7.5px;color:#8a939d}}
*,*::before,*::after{box-sizing:border-box}
html,body{margin:0;padding:0}
body{font-family:ui-sans-serif,-apple-system,"Segoe UI",Roboto,Helvetica,Arial,sans-serif;font-size:12px;line-height:1.58;color:#20272f;background:#ffffff;-webkit-print-color-adjust:exact;print-color-adjust:exact}
h3,h4{color:#20272f;margin:0}
ul{margin:0;padding-left:18px}
.page{position:relative;background:#ffffff}
.page+.page{break-before:page;page-break-before:always}
.cover{display:flex;flex-direction:column;min-height:240mm}
.cover-top{display:flex;justify-content:space-between;align-items:center;border-bottom:1px solid #e0e3e8;padding-bottom:10px;margin-bottom:28px}
.cover-brand{display:flex;align-items:center;gap:8px}
.kicker{font-size:9px;font-weight:700;text-transform:uppercase;letter-spacing:.12em;color:#4a5766}
.cover-title{font-size:37px;font-weight:700;line-height:1.1;color:#20272f;margin-bottom:14px}
.cover-for{font-size:15px;color:#3b454f;margin-bottom:4px}
.nm{font-weight:700;color:#20272f}
.cover-meta{font-size:12px;color:#5d6772;margin-bottom:16px}
.whatis{background:#f7f8fa;border:1px solid #e0e3e8;border-left:4px solid #4a5766;border-radius:6px;padding:14px 16px;margin:18px 0 16px}
.oneline{font-size:13px;color:#20272f;margin-bottom:12px}
.row{display:flex;gap:18px}
.col{flex:1 1 0}
.col h4{font-size:10px;text-transform:uppercase;letter-spacing:.08em;color:#4a5766;margin-bottom:6px}
.col li{color:#3b454f;margin-bottom:3px}
.cover-foot{margin-top:auto;padding-top:10px;border-top:1px solid #e0e3e8;font-size:9px;color:#8a939d}
.mast{display:flex;justify-content:space-between;align-items:flex-end;border-bottom:2px solid #4a5766;padding-bottom:8px;margin-bottom:16px;break-after:avoid;page-break-after:avoid}
.mast-brand{display:flex;align-items:center;gap:8px}
.mast-kicker{font-size:8.5px;font-weight:700;text-transform:uppercase;letter-spacing:.12em;color:#4a5766}
.mast-title{font-size:18px;font-weight:700;line-height:1.2;color:#20272f}
.mast-step{font-size:9px;text-transform:uppercase;letter-spacing:.08em;color:#6b7684}
.lead{font-size:12.5px;color:#3b454f;margin:0 0 16px}
.softnote{font-style:italic;color:#5d6772;margin:0 0 16px}
.src-note{font-style:italic;font-size:11px;color:#5d6772;border-left:2px solid #e0e3e8;padding-left:10px;margin:0 0 16px}
.when{display:inline-block;font-size:10.5px;color:#5d6772;margin-left:8px}
.trust{display:inline-block;font-style:normal;font-size:9px;font-weight:600;color:#6b7684;background:#eef0f3;border-radius:999px;padding:1px 8px;margin-left:8px;white-space:nowrap}
.callout{background:#eef1f6;border-radius:6px;padding:12px 14px;margin:0 0 16px;break-inside:avoid;page-break-inside:avoid}
.callout-h{font-size:12px;font-weight:700;color:#2b3540;margin-bottom:4px;break-after:avoid;page-break-after:avoid}
.callout-b{color:#2b3540;margin:0}
.callout-b-strong{font-weight:700}
.callout-note{font-size:10.5px;color:#5d6772;margin:6px 0 0}
.callout-warm{background:#f0ede7;border:1px solid #e6e2da;border-left:4px solid #7b7468}
.callout-warm .callout-h{color:#7b7468}
.callout-lead{border-left:4px solid #4a5766}
.neutral{list-style:none;margin:8px 0 0;padding:0;display:flex;flex-wrap:wrap;gap:6px}
.neutral li{background:#ffffff;border:1px solid #e6e2da;border-radius:999px;padding:2px 10px;font-size:11px;color:#2b3540}
.synopsis-head{font-size:17px;font-weight:700;color:#20272f;margin:0 0 8px}
.synopsis-body{font-size:13px;color:#3b454f;margin:0 0 16px}
.stat-row{display:flex;gap:12px;margin:0 0 16px}
.stat{flex:1 1 0;text-align:center;background:#f7f8fa;border:1px solid #e0e3e8;border-radius:6px;padding:12px 8px;break-inside:avoid;page-break-inside:avoid}
.stat .n{font-size:25px;font-weight:700;line-height:1.1;color:#4a5766}
.stat .l{font-size:9.5px;text-transform:uppercase;letter-spacing:.08em;color:#5d6772;margin-top:4px}
.cgroup{margin:0 0 16px;break-inside:avoid;page-break-inside:avoid}
.cgroup-h{font-size:10.5px;font-weight:700;text-transform:uppercase;letter-spacing:.08em;color:#4a5766;border-bottom:1px solid #e0e3e8;padding-bottom:4px;margin-bottom:6px;break-after:avoid;page-break-after:avoid}
.citem{padding:4px 0;border-bottom:1px solid #e0e3e8;break-inside:avoid;page-break-inside:avoid}
.citem:last-child{border-bottom:none}
.citem-name{font-weight:600;color:#20272f}
.citem-name .when{font-weight:400}
.citem-gloss{font-size:11px;color:#5d6772}
.med-h{font-size:15px;font-weight:700;color:#20272f;border-bottom:1px solid #e0e3e8;padding-bottom:4px;margin:18px 0 6px;break-after:avoid;page-break-after:avoid}
.med-h-trust{margin-top:20px}
.med-sub{font-size:11px;color:#5d6772;margin:0 0 10px}
.mgroup{background:#f7f8fa;border:1px solid #e0e3e8;border-radius:6px;padding:10px 12px;margin:0 0 12px;break-inside:avoid;page-break-inside:avoid}
.mgroup-h{font-size:10px;font-weight:700;text-transform:uppercase;letter-spacing:.08em;color:#4a5766;margin-bottom:6px;break-after:avoid;page-break-after:avoid}
.mrow{padding:6px 0;border-top:1px solid #e0e3e8;break-inside:avoid;page-break-inside:avoid}
.mrow:first-of-type{border-top:none}
.mname{font-weight:700;color:#20272f}
.mpurpose{font-size:11px;color:#5d6772}
.msig{background:#eef1f6;border-radius:4px;padding:4px 8px;margin-top:4px;font-size:11px;color:#2b3540}
.msig-lab{font-size:9px;text-transform:uppercase;letter-spacing:.06em;color:#6b7684}
.mgroup-past{background:#ffffff}
.mgroup-h-past{color:#5d6772}
.pastmed{margin:0;padding-left:18px}
.pastmed li{margin-bottom:2px}
.pastmed-n{color:#20272f}
.pastmed-g{color:#5d6772}
.lab-grid{display:grid;grid-template-columns:1fr 1fr;gap:12px;margin:0 0 16px}
.lab-card{background:#f7f8fa;border:1px solid #e0e3e8;border-radius:6px;padding:10px 12px;break-inside:avoid;page-break-inside:avoid}
.lab-name{font-weight:700;color:#20272f;margin-bottom:6px}
.lab-what{font-size:11px;color:#5d6772}
.lab-nums{display:flex;gap:12px}
.lab-cell{flex:1 1 0}
.lab-cl{font-size:9px;text-transform:uppercase;letter-spacing:.06em;color:#8a939d}
.lab-cv{font-size:15px;font-weight:700;color:#20272f}
.lab-cv-ref{font-size:12px;font-weight:600;color:#3b454f}
.lab-cd{font-size:10px;color:#5d6772}
.lab-bar{margin-top:6px}
.lab-bar-svg{display:block;max-width:100%}
.lab-trend{margin-top:8px}
.spark{display:block;max-width:100%;height:auto}
.lab-card-oor{border-color:#B89B6D}
.lab-cv-oor{color:#6f5a30}
.lab-oor{display:inline-block;font-size:9.5px;font-weight:600;color:#6f5a30;background:#f4efe3;border:1px solid #B89B6D;border-radius:999px;padding:0 7px;margin:2px 0}
.tl{border-left:2px solid #e0e3e8;margin:0 0 16px 6px;padding-left:14px}
.tl-row{position:relative;display:flex;gap:10px;padding:4px 0;break-inside:avoid;page-break-inside:avoid}
.tl-row::before{content:"";position:absolute;left:-19px;top:10px;width:8px;height:8px;border-radius:50%;background:#6b7684}
.tl-when{flex:0 0 108px;font-size:11px;color:#5d6772}
.tl-what{flex:1 1 auto;color:#20272f}
.tl-kind{display:inline-block;font-size:9px;text-transform:uppercase;letter-spacing:.06em;color:#6b7684;background:#eef0f3;border-radius:3px;padding:0 6px;margin-right:8px}
.tl-test{color:#4a5766}
.gaplist,.qlist{list-style:none;margin:0 0 16px;padding:0}
.gaplist li,.qlist li{background:#f7f8fa;border:1px solid #e0e3e8;border-radius:6px;padding:8px 12px;margin-bottom:8px;color:#3b454f;break-inside:avoid;page-break-inside:avoid}
.qmark{font-weight:700;color:#4a5766;margin-right:6px}
.dq-line{font-weight:600;color:#20272f}
.dq-name{font-weight:700;color:#4a5766;margin:2px 0 4px}
.dq-row{font-size:11px;color:#3b454f}
.dq-sep{color:#8a939d}
.trustkey{list-style:none;margin:0 0 16px;padding:0}
.trustkey li{margin-bottom:6px;color:#3b454f}
.trustkey .trust{margin-left:0;margin-right:8px}
.matrix{width:100%;border-collapse:collapse;table-layout:fixed;margin:0 0 16px}
.matrix th,.matrix td{border:1px solid #e0e3e8;padding:6px 8px;text-align:left;vertical-align:top;background:#ffffff}
.matrix th{font-size:9.5px;text-transform:uppercase;letter-spacing:.06em;color:#4a5766;background:#f7f8fa}
.matrix tr{break-inside:avoid;page-break-inside:avoid}
.mx-topic{width:24%;font-weight:600;color:#20272f}
.mx-shows{width:40%;color:#3b454f}
.mx-ask{width:36%;color:#5d6772}
@media screen{body{background:#e9ecf1}.page{max-width:216mm;min-height:279mm;margin:16px auto;padding:16mm 15mm 17mm 15mm;box-shadow:0 1px 4px rgba(32,39,47,.12)}}
@media screen and (max-width:480px){.lab-grid{grid-template-columns:1fr}}
)css";

}  // namespace

std::string_view personal_summary_stylesheet() { return kStylesheet; }

}  // namespace qm_vault::personal_summary_html::detail
