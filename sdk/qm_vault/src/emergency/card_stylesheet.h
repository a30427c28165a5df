// The printable clinical stylesheet the emergency card carries in its style
// element: Letter pages with a numbered bottom margin, the masthead, banner,
// boxes, pills, chips, notes and footer, and a screen view that shows the
// page as a sheet.
#pragma once

#include <string_view>

namespace qm_vault::emergency::detail {

inline constexpr std::string_view kCardStylesheet =
    "@page{size:Letter;margin:14mm 13mm 16mm 13mm;@bottom-right{content:\"Page \" counter(page) "
    "\" of \" counter(pages);font-size:8px;color:#8592a1;font-family:ui-sans-serif,system-ui,"
    "sans-serif}}"
    "*{box-sizing:border-box}"
    "html,body{margin:0;padding:0}"
    "body{font-family:ui-sans-serif,-apple-system,\"Segoe UI\",Roboto,Helvetica,Arial,sans-serif;"
    "color:#141a22;background:#ffffff;font-size:10.5px;line-height:1.4;"
    "-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    ".page{position:relative;padding-bottom:14mm}"
    ".page+.page{page-break-before:always}"
    ".mast{display:flex;flex-direction:row;justify-content:space-between;align-items:flex-end;"
    "gap:10px;border-bottom:2px solid #5a48d6;padding-bottom:4px;margin-bottom:9px}"
    ".mast-brand{display:flex;align-items:center;gap:10px}"
    ".mast-txt{flex:1 1 auto}"
    ".mast-kicker{font-size:8.5px;font-weight:700;text-transform:uppercase;letter-spacing:1.2px;"
    "color:#5a48d6;line-height:1.1}"
    ".mast-title{font-size:18px;font-weight:700;letter-spacing:-.3px;color:#141a22;"
    "line-height:1.12;white-space:nowrap}"
    ".mast-sub{font-size:9px;color:#5a6675;margin-top:1px}"
    ".mast-beta{font-size:8px;font-weight:700;text-transform:uppercase;letter-spacing:.6px;"
    "color:#B89B6D;border:1px solid #B89B6D66;border-radius:4px;padding:1px 5px;"
    "vertical-align:3px;margin-left:7px}"
    ".mast-cds{align-self:flex-end;font-size:8.5px;color:#5a48d6;font-weight:600;"
    "text-transform:uppercase;letter-spacing:.5px;white-space:nowrap}"
    ".banner{background:#f6f7fb;border:1px solid #d9dee6;border-left:4px solid #5a48d6;"
    "border-radius:6px;padding:8px 12px;margin-bottom:9px;display:flex;align-items:center;"
    "justify-content:space-between;gap:12px}"
    ".banner-main{flex:1 1 auto;min-width:0}"
    ".b-name{font-size:17px;font-weight:700;letter-spacing:-.3px}"
    ".b-meta{font-size:11px;color:#333d49;margin-top:1px}"
    ".b-meta .sep{color:#8592a1;margin:0 6px}"
    ".b-status{color:#b91c1c;font-weight:600;text-transform:capitalize}"
    ".box{border:1px solid #d9dee6;border-radius:6px;padding:9px 11px;margin-bottom:9px;"
    "break-inside:avoid}"
    ".box-h{font-size:10px;font-weight:700;text-transform:uppercase;letter-spacing:.6px;"
    "color:#5a48d6;margin-bottom:6px}"
    ".box-allergy{border:1.5px solid #b91c1c;background:#fdf3f3}"
    ".box-allergy .box-h{color:#b91c1c}"
    ".mname{font-weight:600;color:#141a22;width:44%}"
    ".msig{color:#5a6675}"
    ".mspill{font-size:7.5px;font-weight:700;padding:1px 5px;border-radius:7px}"
    ".chip{display:inline-flex;align-items:center;gap:3px;font-size:8.5px;font-weight:700;"
    "padding:1px 7px;border-radius:9px;white-space:nowrap;flex:0 0 auto}"
    ".chip-refuted{background:#fbe0e0;color:#b91c1c}"
    ".nochart{font-size:9px;color:#8592a1;font-style:italic;padding:8px 0}"
    ".pagefoot{position:absolute;bottom:0;left:0;right:0;display:flex;"
    "justify-content:space-between;align-items:center;font-size:7.5px;color:#8592a1;"
    "border-top:1px solid #d9dee6;padding-top:4px}"
    ".ff-brand{font-weight:600;color:#5a6675}"
    ".ff-disc{font-style:italic}"
    "@media screen{body{background:#e9ecf1}.page{width:216mm;min-height:279mm;"
    "background:#ffffff;margin:10px auto;padding:14mm 13mm 16mm 13mm;"
    "box-shadow:0 2px 12px rgba(0,0,0,.12)}.pagefoot{left:13mm;right:13mm;bottom:6mm}}";

}  // namespace qm_vault::emergency::detail
