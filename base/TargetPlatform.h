// Build-time platform constants of the three deliverables. One compile
// definition chooses the build (VELMORA_TARGET_60, _50S or _40S); everything
// else is decided at run time by the same code.
#pragma once

enum class TargetBuild { Velmora60, Velmora50s, Velmora40s };

#if defined(VELMORA_TARGET_60) + defined(VELMORA_TARGET_50S) + defined(VELMORA_TARGET_40S) != 1
#error "Exactly one of VELMORA_TARGET_60, VELMORA_TARGET_50S, VELMORA_TARGET_40S must be defined"
#endif

namespace TargetPlatform {

#if defined(VELMORA_TARGET_60)
constexpr TargetBuild kBuild = TargetBuild::Velmora60;
constexpr const wchar_t kProductName[] = L"Velmora60";
#elif defined(VELMORA_TARGET_50S)
constexpr TargetBuild kBuild = TargetBuild::Velmora50s;
constexpr const wchar_t kProductName[] = L"Velmora50s";
#else
constexpr TargetBuild kBuild = TargetBuild::Velmora40s;
constexpr const wchar_t kProductName[] = L"Velmora40s";
#endif

// The document-3 and element-2 adapters wrap the control's own document-3 and
// element-2 interfaces; elsewhere they take plain IDispatch (the partner).
constexpr bool kControlHasDocument3AndElement2 = kBuild == TargetBuild::Velmora60;

// The control's collection, element and window interfaces have the older
// table layout.
constexpr bool kLegacyControlLayout = kBuild == TargetBuild::Velmora40s;

// Changing the application-window attribute adds or removes the task-bar button.
constexpr bool kTaskbarButtonFollowsAppWindow = kBuild != TargetBuild::Velmora40s;

// Constants without a visible effect.
// The view's creation is handed the smartphone class identifier (ignored there).
constexpr bool kSmartphoneViewClassId = kBuild != TargetBuild::Velmora60;
// View notifications 1139 and 1140 go to the default notification handling
// instead of being dropped.
constexpr bool kDefaultHandlingOfExtraNotifications = kBuild != TargetBuild::Velmora60;
// The dormant control site's URL-action policy allows cookie actions.
constexpr bool kControlSiteAllowsCookies = kBuild != TargetBuild::Velmora40s;

}  // namespace TargetPlatform
