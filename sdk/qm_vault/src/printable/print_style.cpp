// The print stylesheet shared by the printable documents.
#include "qm_vault/print_style.h"

namespace qm_vault {
namespace {

constexpr std::string_view kStylesheet = R"css(
@page{size:Letter;margin:14mm 13mm 16mm 13mm;@bottom-right{content:"Page " counter(page) " of " counter(pages);font:8px -apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;color:#8592a1}}
*,*::before,*::after{box-sizing:border-box}
html,body{margin:0;padding:0}
body{font-family:-apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;color:#141a22;background:#ffffff;font-size:10.5px;line-height:1.4;-webkit-print-color-adjust:exact;print-color-adjust:exact}
.page{position:relative;padding-bottom:14mm}
.page+.page{break-before:page;page-break-before:always}
.mast{display:flex;flex-direction:row;justify-content:space-between;align-items:flex-end;border-bottom:2px solid #5a48d6;padding-bottom:6px;margin-bottom:10px}
.mast-brand{display:flex;align-items:center;gap:8px}
.mast-kicker{font-size:8.5px;font-weight:700;text-transform:uppercase;letter-spacing:.08em;color:#5a48d6}
.mast-title{font-size:18px;font-weight:700;line-height:1.15}
.mast-sub{font-size:9px;color:#5a6675}
.mast-beta{display:inline-block;font-size:8px;font-weight:700;text-transform:uppercase;color:#B89B6D;border:1px solid #B89B6D;border-radius:3px;padding:0 4px;vertical-align:middle}
.mast-cds{font-size:8.5px;color:#5a48d6;text-transform:uppercase;letter-spacing:.06em}
.banner{background:#f6f7fb;border:1px solid #d9dee6;border-left:4px solid #5a48d6;border-radius:6px;padding:8px 12px;margin-bottom:10px}
.b-name{font-size:17px;font-weight:700}
.b-meta{font-size:11px;color:#333d49}
.b-meta .sep{color:#8592a1;margin:0 6px}
.b-status{color:#b91c1c;font-weight:600;text-transform:capitalize}
.b-record{font-size:9px;color:#5a6675;margin-top:2px}
.box{border:1px solid #d9dee6;border-radius:6px;padding:8px 10px;margin-bottom:9px;break-inside:avoid;page-break-inside:avoid}
.box-h{font-size:10px;font-weight:700;text-transform:uppercase;letter-spacing:.05em;color:#5a48d6;margin-bottom:6px}
.box-h-note{font-weight:400;text-transform:none;letter-spacing:0;color:#5a6675;font-size:9px}
.grid2{display:grid;grid-template-columns:1fr 1fr;gap:9px}
.box-allergy{border:1.5px solid #b91c1c;background:#fdf3f3}
.box-allergy .box-h{color:#b91c1c}
.alist{list-style:none;margin:0;padding:0}
.alist li{padding:2px 0}
.aname{font-weight:700;margin-right:6px}
.atag{display:inline-block;font-size:8px;border-radius:8px;padding:1px 6px;margin-right:4px}
.crit-high{color:#ffffff;background:#b91c1c}
.crit-med{color:#7a4a06;background:#f3d1a0}
.areact{color:#b91c1c;background:#fbe0e0}
.aflag,.mflag{display:inline-block;font-size:8px;border-radius:3px;padding:0 4px;background:#fbe0e0;color:#b91c1c}
.med-t,.med-full{width:100%;border-collapse:collapse}
.med-t td,.med-full td,.med-full th{padding:3px 4px;border-bottom:1px solid #e6eaf0;text-align:left;vertical-align:top}
.med-full th{font-size:8.5px;text-transform:uppercase;color:#5a6675}
.mname{width:44%;font-weight:700}
.msig{color:#5a6675}
.mspill{display:inline-block;font-size:8px;border-radius:8px;padding:1px 6px;margin:2px 4px 2px 0;background:#e6eaf0}
.mspill .mname{width:auto}
.ms-active{color:#15803d;background:#dff0e6}
tr.ms-active{background:none}
.ms-hist{color:#5a6675;background:#e6eaf0}
tr.ms-hist{background:none;color:#8592a1}
.ph{font-size:14px;font-weight:700;border-bottom:1px solid #d9dee6;padding-bottom:3px;margin:4px 0 8px}
.ph-note{font-size:9px;font-weight:400;color:#5a6675}
.chip{display:inline-flex;align-items:center;gap:3px;font-size:8px;border-radius:8px;padding:1px 6px}
.chip-working{color:#333d49;background:#e6eaf0}
.chip-refuted{color:#b91c1c;background:#fbe0e0}
.chip-confirmed{color:#15803d;background:#dff0e6}
.chip-ic{font-size:7px}
.legend{display:flex;flex-wrap:wrap;gap:10px;margin-bottom:8px}
.lg-item{display:inline-flex;align-items:center;gap:4px}
.lg-d{font-size:8px;color:#5a6675}
.grp-h{font-size:9.5px;text-transform:uppercase;letter-spacing:.05em;border-bottom:1.5px solid #d9dee6;padding-bottom:2px;margin:8px 0 4px}
.grp-h-other{color:#5a6675}
.grp-c{display:inline-block;font-size:8px;border-radius:8px;padding:0 5px;background:#e6eaf0;color:#333d49}
.op-list{columns:4;column-gap:12px;list-style:none;margin:0;padding:0}
.op-list li{break-inside:avoid;border-bottom:1px dotted #d9dee6;padding:2px 0}
.op-n{display:block}
.op-d{color:#8592a1;font-size:7.5px;white-space:nowrap}
.pdate{color:#8592a1;font-size:8px;white-space:nowrap}
.prob-t{width:100%;border-collapse:collapse}
.recon{font-size:8.5px;color:#5a6675}
.rf{border-left:3px solid #b91c1c;padding-left:6px}
.hy-test{font-size:8.5px}
.ddx-row,.ddx-name,.ddx-note{font-size:9px}
.gaps{padding:4px 0;border-bottom:1px dotted #d9dee6}
.concerns{color:#7a4a06}
.lab-grid{display:grid;grid-template-columns:1fr 1fr;gap:9px}
.lab-card{border:1px solid #d9dee6;border-radius:6px;padding:8px 10px;break-inside:avoid;page-break-inside:avoid;overflow:hidden}
.lab-top{display:flex;justify-content:space-between;align-items:baseline;gap:6px}
.lab-h{font-weight:700}
.lab-val{font-size:15px;font-weight:800;white-space:nowrap}
.lab-val em{font-size:8px;font-weight:600;font-style:normal;color:#5a6675;margin-left:2px}
.lab-val-ok{color:#141a22}
.lab-val-out{color:#6f5a30}
.lab-val-na{color:#8592a1}
.spark{display:block;width:100%;height:auto}
.lab-ref{font-size:8px;color:#5a6675}
.lab-interp{font-size:8.5px;color:#333d49;margin-top:4px}
.lab-note{font-size:8.5px;color:#5a6675;margin-top:6px}
.nochart{font-size:9px;font-style:italic;color:#8592a1;padding:8px 0}
.tl-legend{display:flex;flex-wrap:wrap;gap:12px;margin-bottom:6px;font-size:8.5px}
.tl-key{display:inline-block;width:9px;height:9px;border-radius:50%;margin-right:4px;vertical-align:middle}
.tl-square{border-radius:2px}
.tl-diamond{border-radius:0;transform:rotate(45deg)}
.tl{display:block;width:100%;height:auto;border:1px solid #d9dee6;border-radius:6px;margin-bottom:8px}
.ev-log{display:grid;grid-template-columns:1fr 1fr 1fr;gap:12px}
.ev-h{font-size:9px;font-weight:700;text-transform:uppercase;color:#5a48d6;margin-bottom:3px}
.ev-list{list-style:none;margin:0;padding:0}
.ev-list li{display:flex;gap:6px;padding:1px 0;font-size:8.5px}
.ev-d{min-width:58px;color:#8592a1}
.ev-l{flex:1}
.ev-empty{font-style:italic;color:#8592a1;font-size:8.5px}
.cov-t{width:100%;border-collapse:collapse}
.cov-t td,.cov-t th{font-size:9.5px;padding:3px 4px;border-bottom:1px solid #e6eaf0;text-align:left}
.cov-note,.prov-note{font-size:8.5px;color:#5a6675;margin-top:6px}
.prov-list{margin:0;padding-left:14px;font-size:9px}
.pagefoot{position:absolute;left:0;right:0;bottom:0;display:flex;justify-content:space-between;gap:8px;font-size:7.5px;color:#8592a1;border-top:1px solid #d9dee6;padding-top:3px}
.ff-brand{font-weight:700;color:#5a6675}
.ff-disc{font-style:italic}
@media screen{
body{background:#e9ecf1;padding:12px 0}
.page{width:216mm;min-height:279mm;margin:0 auto 12px;padding:14mm 13mm 16mm 13mm;background:#ffffff;box-shadow:0 1px 4px rgba(20,26,34,.18)}
.pagefoot{left:13mm;right:13mm;bottom:6mm}
}
)css";

}  // namespace

std::string_view print_stylesheet() { return kStylesheet; }

}  // namespace qm_vault
