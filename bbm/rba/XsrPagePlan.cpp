#include "rba/XsrPagePlan.h"

namespace xsr {

const PlanRow* PagePlan::Find(std::uint32_t block, std::uint32_t page) const {
    for (std::uint32_t i = 0; i < count; ++i) {
        const PlanRow& r = rows[i];
        if (r.block == block && page >= r.firstPage && (r.lastPage == kToLastPage || page <= r.lastPage)) return &r;
    }
    return nullptr;
}

namespace {

constexpr std::uint8_t L = kToLastPage;

constexpr PlanRow Row(std::uint8_t b, std::uint8_t first, std::uint8_t last, Answer a, Src src = Src::None) {
    PlanRow r{b, first, last, a};
    r.source = src;
    return r;
}

/// A composed row from its four sectors.
constexpr PlanRow Compose(std::uint8_t b, std::uint8_t page, SectorFrom s0, SectorFrom s1, SectorFrom s2,
                          SectorFrom s3, bool imageBase = false) {
    PlanRow r{b, page, page, Answer::Composed};
    r.imageBase = imageBase;
    r.s[0] = s0;
    r.s[1] = s1;
    r.s[2] = s2;
    r.s[3] = s3;
    return r;
}

/// Sector and field from the same buffer.
constexpr SectorFrom Own(Src src, std::uint8_t part = 0, bool stamp = false) { return SectorFrom{src, part, src, stamp}; }
/// A sector with another buffer's field.
constexpr SectorFrom With(Src sector, Src field, std::uint8_t part = 0, bool stamp = false) {
    return SectorFrom{sector, part, field, stamp};
}
constexpr SectorFrom Stamped(Src src, std::uint8_t part = 0) { return Own(src, part, true); }
constexpr SectorFrom Keep() { return SectorFrom{}; }

template <std::size_t N>
constexpr PagePlan Plan(const PlanRow (&rows)[N]) {
    return PagePlan{rows, static_cast<std::uint32_t>(N)};
}

// --- three-block layout --------------------------------------------------------------------

constexpr PlanRow kThreeSmall[] = {
    Row(0, 0, 1, Answer::Whole, Src::Upcb), Row(0, 2, 3, Answer::Blank), Row(0, 4, L, Answer::Whole, Src::UMap),
    Row(1, 0, L, Answer::Blank),
    Row(2, 0, 1, Answer::Whole, Src::Lpcb), Row(2, 2, 3, Answer::Image), Row(2, 4, L, Answer::Whole, Src::LMap),
};

constexpr PlanRow kThreeWord1024[] = {
    Compose(0, 0, Own(Src::Upcb), Own(Src::Upcb), Own(Src::Blank), Own(Src::Blank)),
    Compose(0, 1, Own(Src::UMap), Own(Src::UMap), With(Src::UMapHead, Src::UMap), With(Src::UMapHead, Src::UMap)),
    Compose(2, 0, Own(Src::Lpcb), Own(Src::Lpcb), Keep(), Keep(), true),
    Compose(2, 1, Own(Src::LMap), Own(Src::LMap), With(Src::LMapHead, Src::LMap), With(Src::LMapHead, Src::LMap)),
};

constexpr PlanRow kThreeUpcbLarge[] = {
    Compose(0, 0, Own(Src::Upcb), Own(Src::Upcb), Keep(), Keep(), true),
    Compose(1, 0, Own(Src::Upcb2), Own(Src::Upcb2), Keep(), Keep(), true),
    Compose(2, 0, Own(Src::Lpcb), Own(Src::Lpcb), Keep(), Keep(), true),
    Compose(0, 1, Own(Src::UMap), Own(Src::UMap), With(Src::UMapHead, Src::UMap), With(Src::UMapHead, Src::UMap)),
    Compose(1, 1, Own(Src::UMap), Own(Src::UMap), With(Src::UMapHead, Src::UMap), With(Src::UMapHead, Src::UMap)),
    Compose(2, 1, Own(Src::LMap), Own(Src::LMap), With(Src::LMapHead, Src::LMap), With(Src::LMapHead, Src::LMap)),
    Row(0, 2, L, Answer::BlankGang), Row(1, 2, L, Answer::BlankGang), Row(2, 2, L, Answer::BlankGang),
};

constexpr PlanRow kPartiSmall8[] = {
    Row(0, 0, 1, Answer::Whole, Src::Upcb), Row(0, 2, 3, Answer::Blank), Row(0, 4, L, Answer::Whole, Src::UMap),
    Row(1, 0, L, Answer::Blank),
    Row(2, 0, 1, Answer::Whole, Src::Lpcb), Row(2, 2, 3, Answer::Whole, Src::Parti),
    Row(2, 4, L, Answer::Whole, Src::LMap),
};

constexpr PlanRow kPartiSmall16[] = {
    Row(0, 0, 0, Answer::Doubled, Src::Upcb), Row(0, 1, 1, Answer::Blank), Row(0, 2, 3, Answer::Doubled, Src::UMap),
    Row(0, 4, L, Answer::BlankGang),
    Row(1, 0, L, Answer::Blank),
    Row(2, 0, 0, Answer::Doubled, Src::Lpcb), Row(2, 1, 1, Answer::Doubled, Src::Parti),
    Row(2, 2, 3, Answer::Doubled, Src::LMap), Row(2, 4, L, Answer::BlankGang),
};

constexpr PlanRow kPartiWord1024[] = {
    Compose(0, 0, Own(Src::Upcb), Own(Src::Upcb), Own(Src::Marker), Own(Src::Marker)),
    Compose(0, 1, Own(Src::UMap), Own(Src::UMap), With(Src::UMapHead, Src::UMap), With(Src::UMapHead, Src::UMap)),
    Compose(2, 0, Own(Src::Lpcb), Own(Src::Lpcb), Own(Src::Parti), Own(Src::Parti)),
    Compose(2, 1, Own(Src::LMap), Own(Src::LMap), With(Src::LMapHead, Src::LMap), With(Src::LMapHead, Src::LMap)),
};

// --- six-block layout ------------------------------------------------------------------------

constexpr PlanRow kSixSmall8[] = {
    Row(0, 0, L, Answer::BlankGang), Row(1, 0, L, Answer::BlankGang),
    Row(2, 0, 1, Answer::Whole, Src::Upcb), Row(2, 2, 3, Answer::Blank), Row(2, 4, L, Answer::Whole, Src::UMap),
    Row(3, 0, L, Answer::Blank),
    Row(4, 0, 1, Answer::Whole, Src::Lpcb), Row(4, 2, 3, Answer::Whole, Src::Parti),
    Row(4, 4, L, Answer::Whole, Src::LMap),
    Row(5, 0, L, Answer::Blank),
};

constexpr PlanRow kSixSmall16[] = {
    Row(0, 0, L, Answer::BlankGang), Row(1, 0, L, Answer::BlankGang),
    Row(2, 0, 0, Answer::Doubled, Src::Upcb), Row(2, 1, 1, Answer::Blank), Row(2, 2, 3, Answer::Doubled, Src::UMap),
    Row(2, 4, L, Answer::BlankGang),
    Row(3, 0, L, Answer::Blank),
    Row(4, 0, 0, Answer::Doubled, Src::Lpcb), Row(4, 1, 1, Answer::Doubled, Src::Parti),
    Row(4, 2, 3, Answer::Doubled, Src::LMap), Row(4, 4, L, Answer::BlankGang),
    Row(5, 0, L, Answer::Blank),
};

constexpr PlanRow kSixWord1024[] = {
    Row(0, 0, L, Answer::BlankGang), Row(1, 0, L, Answer::BlankGang),
    Compose(2, 0, Stamped(Src::Upcb), Stamped(Src::Upcb), Own(Src::Blank), Own(Src::Blank)),
    Compose(2, 1, Stamped(Src::UMap, 0), Stamped(Src::UMap, 0), Stamped(Src::UMap, 1), Stamped(Src::UMap, 1)),
    Compose(4, 0, Stamped(Src::Lpcb), Stamped(Src::Lpcb), Stamped(Src::Parti), Stamped(Src::Parti)),
    Compose(4, 1, Stamped(Src::LMap, 0), Stamped(Src::LMap, 0), Stamped(Src::LMap, 1), Stamped(Src::LMap, 1)),
};

constexpr PlanRow kSixWord2048[] = {
    Row(0, 0, L, Answer::BlankGang), Row(1, 0, L, Answer::BlankGang),
    Compose(2, 0, Stamped(Src::Upcb), Stamped(Src::Upcb), With(Src::Epia, Src::Upcb, 0, true),
            With(Src::Epia, Src::Upcb, 0, true)),
    Compose(3, 0, With(Src::Upcb2, Src::Upcb, 0, true), With(Src::Upcb2, Src::Upcb, 0, true),
            With(Src::Epia, Src::Upcb, 0, true), With(Src::Epia, Src::Upcb, 0, true)),
    Compose(2, 1, Stamped(Src::UMap, 0), Stamped(Src::UMap, 0), Stamped(Src::UMap, 1), Stamped(Src::UMap, 1)),
    Compose(3, 1, Stamped(Src::UMap, 0), Stamped(Src::UMap, 0), Stamped(Src::UMap, 1), Stamped(Src::UMap, 1)),
    Compose(4, 0, Stamped(Src::Lpcb), Stamped(Src::Lpcb), Stamped(Src::Parti), Stamped(Src::Parti)),
    Compose(4, 1, Stamped(Src::LMap, 0), Stamped(Src::LMap, 0), Stamped(Src::LMap, 1), Stamped(Src::LMap, 1)),
};

constexpr PlanRow kSixHeadLarge[] = {
    Row(0, 0, L, Answer::BlankGang), Row(1, 0, L, Answer::BlankGang),
    Compose(2, 0, Own(Src::Upcb), Own(Src::Upcb), Own(Src::Blank), Own(Src::Blank)),
    Compose(2, 1, Own(Src::UMap), Own(Src::UMap), With(Src::UMapHead, Src::UMap), With(Src::UMapHead, Src::UMap)),
    Compose(4, 0, Own(Src::Lpcb), Own(Src::Lpcb), Own(Src::Parti), Own(Src::Parti)),
    Compose(4, 1, Own(Src::LMap), Own(Src::LMap), With(Src::LMapHead, Src::LMap), With(Src::LMapHead, Src::LMap)),
};

constexpr PlanRow kSixEmptyMapLarge[] = {
    Row(0, 0, L, Answer::BlankGang), Row(1, 0, L, Answer::BlankGang),
    Compose(2, 0, Own(Src::Upcb), Own(Src::Upcb), Own(Src::Blank), Own(Src::Blank)),
    Compose(2, 1, Own(Src::UMap), Own(Src::UMap), Own(Src::EmptyMap), Own(Src::EmptyMap)),
    Compose(4, 0, Own(Src::Lpcb), Own(Src::Lpcb), Own(Src::Parti), Own(Src::Parti)),
    Compose(4, 1, Own(Src::LMap), Own(Src::LMap), Own(Src::EmptyMap), Own(Src::EmptyMap)),
};

}  // namespace

const PagePlan kPlanThreeSmall = Plan(kThreeSmall);
const PagePlan kPlanThreeWord1024 = Plan(kThreeWord1024);
const PagePlan kPlanThreeUpcbLarge = Plan(kThreeUpcbLarge);
const PagePlan kPlanPartiSmall8 = Plan(kPartiSmall8);
const PagePlan kPlanPartiSmall16 = Plan(kPartiSmall16);
const PagePlan kPlanPartiWord1024 = Plan(kPartiWord1024);
const PagePlan kPlanSixSmall8 = Plan(kSixSmall8);
const PagePlan kPlanSixSmall16 = Plan(kSixSmall16);
const PagePlan kPlanSixWord1024 = Plan(kSixWord1024);
const PagePlan kPlanSixWord2048 = Plan(kSixWord2048);
const PagePlan kPlanSixHeadLarge = Plan(kSixHeadLarge);
const PagePlan kPlanSixEmptyMapLarge = Plan(kSixEmptyMapLarge);

}  // namespace xsr
