// The built-in schema.org vocabulary: recognised types, base types, required
// and recommended properties, and the properties each base type accepts.
#include "schema_org/vocabulary.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "brinvalk/analysis/schema_org.hpp"

namespace brinvalk::analysis::schema_org {
namespace {

using Names = std::span<const std::string_view>;

// Returns a sorted copy, and being constexpr it does the work at compile time, so the tables below
// may be written in whatever order reads best. The order is plain byte order and so
// case-sensitive: capitals come before small letters, which puts "HVACBusiness" ahead of
// "Hospital" because 'V' is less than 'o'. A lookup must compare names in the same way or it will
// miss entries.
template <std::size_t N>
constexpr std::array<std::string_view, N> sorted(std::array<std::string_view, N> a) {
  // The array came in by value, so this reorders the function's own copy and the caller's list is
  // untouched.
  std::sort(a.begin(), a.end());
  return a;
}

// Exact, case-sensitive lookup by binary search. The array must already have gone through
// sorted(); on an unsorted one the search can miss a name that is there, with no error to show for
// it.
template <std::size_t N>
bool contains_sorted(const std::array<std::string_view, N>& a, std::string_view name) {
  // With the 354 names of kRecognised this takes about nine or ten comparisons, since 354 lies
  // between 256 and 512. An empty array simply gives false.
  return std::binary_search(a.begin(), a.end(), name);
}

// The names that count as types at all. This is wider than kBaseTypes: "Thing" and "Zoo" are
// recognised here yet have no row there, so base_type() gives them an empty base and neither
// requirements nor a property check apply to them. Adding a type here therefore makes it
// recognised and nothing more; it also needs a row in kBaseTypes to be checked further.
constexpr auto kRecognised = sorted(std::to_array<std::string_view>({
    "Thing", "Action", "CreativeWork", "Event", "Intangible", "Organization", "Person", "Place", "Product",
    "Taxonomy", "Article", "NewsArticle", "BlogPosting", "TechArticle", "ScholarlyArticle", "Report",
    "SocialMediaPosting", "LiveBlogPosting", "Blog", "Book", "Clip", "Comment", "Course", "CourseInstance",
    "Dataset", "DigitalDocument", "Episode", "Game", "HowTo", "HowToStep", "HowToSection", "HowToTool",
    "HowToSupply", "Map", "Movie", "MusicRecording", "MusicAlbum", "MusicPlaylist", "Photograph", "Review",
    "CriticReview", "EmployerReview", "Recipe", "Season", "Series", "SoftwareApplication", "MobileApplication",
    "WebApplication", "SoftwareSourceCode", "WebPage", "AboutPage", "CheckoutPage", "CollectionPage", "ContactPage",
    "FAQPage", "ImageGallery", "ItemPage", "ProfilePage", "QAPage", "SearchResultsPage", "MedicalWebPage", "WebSite",
    "WebPageElement", "WPHeader", "WPFooter", "WPSideBar", "WPAdBlock", "ImageObject", "VideoObject", "AudioObject",
    "MediaObject", "Question", "Answer", "Quiz", "Quotation", "Message", "EmailMessage", "Conversation", "ListItem",
    "ItemList", "BreadcrumbList", "OfferCatalog", "HowToDirection", "Offer", "AggregateOffer", "AggregateRating",
    "Rating", "EmployerAggregateRating", "Brand", "Audience", "ContactPoint", "PostalAddress", "GeoCoordinates",
    "GeoShape", "MonetaryAmount", "PriceSpecification", "UnitPriceSpecification", "QuantitativeValue",
    "PropertyValue", "StructuredValue", "NutritionInformation", "OpeningHoursSpecification", "Language", "Country",
    "State", "City", "AdministrativeArea", "Demand", "ProgramMembership", "Service", "Role", "OrganizationRole",
    "EmployeeRole", "Occupation", "JobPosting", "LocalBusiness", "Corporation", "NGO", "GovernmentOrganization",
    "EducationalOrganization", "CollegeOrUniversity", "School", "Library", "LibrarySystem", "MedicalOrganization",
    "SportsOrganization", "SportsTeam", "PerformingGroup", "MusicGroup", "OnlineBusiness", "OnlineStore", "Airline",
    "Project", "ResearchProject", "Restaurant", "FoodEstablishment", "CafeOrCoffeeShop", "BarOrPub", "Bakery",
    "FastFoodRestaurant", "Hotel", "LodgingBusiness", "Motel", "Resort", "BedAndBreakfast", "Hostel", "Store",
    "AutoPartsStore", "BikeStore", "BookStore", "ClothingStore", "ComputerStore", "ConvenienceStore",
    "DepartmentStore", "ElectronicsStore", "Florist", "FurnitureStore", "GardenStore", "GroceryStore",
    "HardwareStore", "HobbyShop", "HomeGoodsStore", "JewelryStore", "LiquorStore", "MobilePhoneStore", "MusicStore",
    "OfficeEquipmentStore", "OutletStore", "PawnShop", "PetStore", "ShoeStore", "SportingGoodsStore", "TireShop",
    "ToyStore", "WholesaleStore", "AutomotiveBusiness", "AutoDealer", "AutoRepair", "AutoWash", "GasStation",
    "MotorcycleDealer", "HealthAndBeautyBusiness", "BeautySalon", "DaySpa", "HairSalon", "HealthClub", "NailSalon",
    "TattooParlor", "HomeAndConstructionBusiness", "Electrician", "GeneralContractor", "HVACBusiness",
    "HousePainter", "Locksmith", "MovingCompany", "Plumber", "RoofingContractor", "ProfessionalService", "Attorney",
    "Dentist", "Notary", "AccountingService", "FinancialService", "BankOrCreditUnion", "InsuranceAgency",
    "RealEstateAgent", "TravelAgency", "EntertainmentBusiness", "AmusementPark", "Casino", "MovieTheater",
    "NightClub", "ArtGallery", "Museum", "Physician", "Hospital", "Pharmacy", "MedicalClinic", "Optician",
    "VeterinaryCare", "EmergencyService", "FireStation", "PoliceStation", "PostOffice",
    "LandmarksOrHistoricalBuildings", "TouristAttraction", "TouristDestination", "Park", "Zoo", "Campground",
    "Residence", "House", "Apartment", "SingleFamilyResidence", "Accommodation", "Vehicle", "Car", "Motorcycle",
    "ProductModel", "ProductGroup", "IndividualProduct", "Drug", "DietarySupplement", "Ticket", "Reservation",
    "Order", "Invoice", "ParcelDelivery", "ReturnPolicy", "MerchantReturnPolicy", "OfferShippingDetails",
    "ShippingDeliveryTime", "DefinedRegion", "DeliveryTimeSettings", "MemberProgram", "MemberProgramTier",
    "SpeakableSpecification", "PublicationEvent", "BroadcastEvent", "BusinessEvent", "ChildrensEvent", "ComedyEvent",
    "DanceEvent", "EducationEvent", "ExhibitionEvent", "Festival", "FoodEvent", "LiteraryEvent", "MusicEvent",
    "SaleEvent", "ScreeningEvent", "SocialEvent", "SportsEvent", "TheaterEvent", "VisualArtsEvent",
    "VirtualLocation", "Duration", "Distance", "Energy", "Mass", "Number", "Integer", "Float", "Text", "URL",
    "Boolean", "Date", "DateTime", "Time", "DataType", "CssSelectorType", "XPathType", "Claim", "ClaimReview",
    "FactCheck", "Thesis", "PodcastSeries", "PodcastEpisode", "PodcastSeason", "RadioStation", "TVSeries",
    "TVEpisode", "VideoGame", "Patent", "Certification", "EducationalOccupationalProgram",
    "EducationalOccupationalCredential", "Grant", "MonetaryGrant", "Legislation", "Menu", "MenuItem", "MenuSection",
    "Bed", "Room", "Suite", "HotelRoom", "Seat", "Vein", "WebAPI", "ConsumeAction", "BuyAction", "SearchAction",
    "ViewAction", "ReadAction", "WatchAction", "ListenAction", "OrderAction", "RegisterAction", "ReviewAction",
    "SubscribeAction", "CommunicateAction", "LikeAction", "ShareAction", "EntryPoint", "Schedule",
    "ImageObjectSnapshot", "Collection", "VideoObjectSnapshot", "LearningResource", "Syllabus",
    // Schema.org types that the commonest generators write on every page:
    // the value of an interactionStatistic (Google's video and profile
    // examples), Yoast's comment action of an article and query-input of its
    // site search, and the menu that WordPress themes such as Astra mark up
    // beside their WPHeader.
    "InteractionCounter", "CommentAction", "PropertyValueSpecification", "SiteNavigationElement",
    // And the types of Google's rich results: a dataset's catalogue and
    // downloads, a forum post, a video's key moments, a math solver, a
    // practice problem's alignment, an estimated salary, a how-to's tip.
    "DataCatalog", "DataDownload", "DiscussionForumPosting", "SeekToAction", "MathSolver", "SolveMathAction",
    "AlignmentObject", "MonetaryAmountDistribution", "HowToTip",
}));
// Must be changed along with the list. The count also catches a lost comma: the compiler joins
// neighbouring string literals, so "Thing" "Action" would become the single name "ThingAction" and
// leave 353 entries. It does not notice a name entered twice, which would be harmless to the
// search but would hide one that was dropped.
static_assert(kRecognised.size() == 354);

// One row of the table that folds a specific type into the base whose rules it shares.
struct BaseOf {
  // The first is the lookup key and the second the result. Both view string literals, so they stay
  // valid for the whole run of the program.
  std::string_view name, base;
};

// Maps a type straight to its base in a single step; the result is never looked up again, so each
// row has to name the final base. A base is listed as its own base too, as in {"Article",
// "Article"}: without that row, base_type("Article") would come back empty and plain articles
// would go unchecked. The lambda is called on the spot because the rows need a comparison of their
// own, which sorted() does not offer.
constexpr auto kBaseTypes = [] {
  // A mutable local copy, as the finished constexpr table could not be sorted in place.
  auto a = std::to_array<BaseOf>({
      {"Article", "Article"},
      {"NewsArticle", "Article"},
      {"BlogPosting", "Article"},
      {"TechArticle", "Article"},
      {"ScholarlyArticle", "Article"},
      {"Report", "Article"},
      {"SocialMediaPosting", "Article"},
      {"LiveBlogPosting", "Article"},
      {"CreativeWork", "CreativeWork"},
      {"Blog", "CreativeWork"},
      {"Book", "CreativeWork"},
      {"Course", "CreativeWork"},
      {"Dataset", "CreativeWork"},
      {"HowTo", "CreativeWork"},
      {"Movie", "CreativeWork"},
      {"Photograph", "CreativeWork"},
      {"ImageObject", "CreativeWork"},
      {"AudioObject", "CreativeWork"},
      {"MediaObject", "CreativeWork"},
      {"WebPage", "WebPage"},
      {"AboutPage", "WebPage"},
      {"CheckoutPage", "WebPage"},
      {"CollectionPage", "WebPage"},
      {"ContactPage", "WebPage"},
      {"ImageGallery", "WebPage"},
      {"ItemPage", "WebPage"},
      {"ProfilePage", "WebPage"},
      {"SearchResultsPage", "WebPage"},
      {"MedicalWebPage", "WebPage"},
      {"FAQPage", "FAQPage"},
      {"QAPage", "QAPage"},
      {"WebSite", "WebSite"},
      {"VideoObject", "VideoObject"},
      {"Recipe", "Recipe"},
      {"Review", "Review"},
      {"CriticReview", "Review"},
      {"EmployerReview", "Review"},
      {"Question", "Question"},
      {"Answer", "Answer"},
      {"Event", "Event"},
      {"PublicationEvent", "Event"},
      {"BroadcastEvent", "Event"},
      {"BusinessEvent", "Event"},
      {"ChildrensEvent", "Event"},
      {"ComedyEvent", "Event"},
      {"DanceEvent", "Event"},
      {"EducationEvent", "Event"},
      {"ExhibitionEvent", "Event"},
      {"Festival", "Event"},
      {"FoodEvent", "Event"},
      {"LiteraryEvent", "Event"},
      {"MusicEvent", "Event"},
      {"SaleEvent", "Event"},
      {"ScreeningEvent", "Event"},
      {"SocialEvent", "Event"},
      {"SportsEvent", "Event"},
      {"TheaterEvent", "Event"},
      {"VisualArtsEvent", "Event"},
      {"Organization", "Organization"},
      {"Corporation", "Organization"},
      {"NGO", "Organization"},
      {"GovernmentOrganization", "Organization"},
      {"EducationalOrganization", "Organization"},
      {"CollegeOrUniversity", "Organization"},
      {"School", "Organization"},
      {"Library", "Organization"},
      {"MedicalOrganization", "Organization"},
      {"SportsOrganization", "Organization"},
      {"SportsTeam", "Organization"},
      {"PerformingGroup", "Organization"},
      {"MusicGroup", "Organization"},
      {"OnlineBusiness", "Organization"},
      {"OnlineStore", "Organization"},
      {"Airline", "Organization"},
      {"LocalBusiness", "LocalBusiness"},
      {"Restaurant", "LocalBusiness"},
      {"FoodEstablishment", "LocalBusiness"},
      {"CafeOrCoffeeShop", "LocalBusiness"},
      {"BarOrPub", "LocalBusiness"},
      {"Bakery", "LocalBusiness"},
      {"FastFoodRestaurant", "LocalBusiness"},
      {"Hotel", "LocalBusiness"},
      {"LodgingBusiness", "LocalBusiness"},
      {"Motel", "LocalBusiness"},
      {"Resort", "LocalBusiness"},
      {"BedAndBreakfast", "LocalBusiness"},
      {"Hostel", "LocalBusiness"},
      {"Store", "LocalBusiness"},
      {"AutoPartsStore", "LocalBusiness"},
      {"BikeStore", "LocalBusiness"},
      {"BookStore", "LocalBusiness"},
      {"ClothingStore", "LocalBusiness"},
      {"ComputerStore", "LocalBusiness"},
      {"ConvenienceStore", "LocalBusiness"},
      {"DepartmentStore", "LocalBusiness"},
      {"ElectronicsStore", "LocalBusiness"},
      {"Florist", "LocalBusiness"},
      {"FurnitureStore", "LocalBusiness"},
      {"GardenStore", "LocalBusiness"},
      {"GroceryStore", "LocalBusiness"},
      {"HardwareStore", "LocalBusiness"},
      {"HobbyShop", "LocalBusiness"},
      {"HomeGoodsStore", "LocalBusiness"},
      {"JewelryStore", "LocalBusiness"},
      {"LiquorStore", "LocalBusiness"},
      {"MobilePhoneStore", "LocalBusiness"},
      {"MusicStore", "LocalBusiness"},
      {"OfficeEquipmentStore", "LocalBusiness"},
      {"OutletStore", "LocalBusiness"},
      {"PawnShop", "LocalBusiness"},
      {"PetStore", "LocalBusiness"},
      {"ShoeStore", "LocalBusiness"},
      {"SportingGoodsStore", "LocalBusiness"},
      {"TireShop", "LocalBusiness"},
      {"ToyStore", "LocalBusiness"},
      {"WholesaleStore", "LocalBusiness"},
      {"AutomotiveBusiness", "LocalBusiness"},
      {"AutoDealer", "LocalBusiness"},
      {"AutoRepair", "LocalBusiness"},
      {"AutoWash", "LocalBusiness"},
      {"GasStation", "LocalBusiness"},
      {"MotorcycleDealer", "LocalBusiness"},
      {"HealthAndBeautyBusiness", "LocalBusiness"},
      {"BeautySalon", "LocalBusiness"},
      {"DaySpa", "LocalBusiness"},
      {"HairSalon", "LocalBusiness"},
      {"HealthClub", "LocalBusiness"},
      {"NailSalon", "LocalBusiness"},
      {"TattooParlor", "LocalBusiness"},
      {"HomeAndConstructionBusiness", "LocalBusiness"},
      {"Electrician", "LocalBusiness"},
      {"GeneralContractor", "LocalBusiness"},
      {"HVACBusiness", "LocalBusiness"},
      {"HousePainter", "LocalBusiness"},
      {"Locksmith", "LocalBusiness"},
      {"MovingCompany", "LocalBusiness"},
      {"Plumber", "LocalBusiness"},
      {"RoofingContractor", "LocalBusiness"},
      {"ProfessionalService", "LocalBusiness"},
      {"Attorney", "LocalBusiness"},
      {"Dentist", "LocalBusiness"},
      {"Notary", "LocalBusiness"},
      {"AccountingService", "LocalBusiness"},
      {"FinancialService", "LocalBusiness"},
      {"BankOrCreditUnion", "LocalBusiness"},
      {"InsuranceAgency", "LocalBusiness"},
      {"RealEstateAgent", "LocalBusiness"},
      {"TravelAgency", "LocalBusiness"},
      {"EntertainmentBusiness", "LocalBusiness"},
      {"AmusementPark", "LocalBusiness"},
      {"Casino", "LocalBusiness"},
      {"MovieTheater", "LocalBusiness"},
      {"NightClub", "LocalBusiness"},
      {"Physician", "LocalBusiness"},
      {"Hospital", "LocalBusiness"},
      {"Pharmacy", "LocalBusiness"},
      {"MedicalClinic", "LocalBusiness"},
      {"Optician", "LocalBusiness"},
      {"VeterinaryCare", "LocalBusiness"},
      {"EmergencyService", "LocalBusiness"},
      {"FireStation", "LocalBusiness"},
      {"PoliceStation", "LocalBusiness"},
      {"PostOffice", "LocalBusiness"},
      {"Person", "Person"},
      {"PostalAddress", "PostalAddress"},
      {"Product", "Product"},
      {"ProductModel", "Product"},
      {"ProductGroup", "Product"},
      {"IndividualProduct", "Product"},
      {"Offer", "Offer"},
      {"AggregateOffer", "Offer"},
      {"AggregateRating", "AggregateRating"},
      {"Rating", "AggregateRating"},
      {"BreadcrumbList", "BreadcrumbList"},
      {"ListItem", "ListItem"},
  });
  // Orders by name alone, the same key that base_type() searches by; the two comparisons must stay
  // in step. A name should have just one row: std::sort does not keep the order of equal elements,
  // so with two rows it would be unclear which base is found.
  std::sort(a.begin(), a.end(), [](const BaseOf& x, const BaseOf& y) { return x.name < y.name; });
  return a;
}();
// Here a lost comma would not compile, so this count mainly guards against rows dropped or added
// by accident. Raise it together with each new row.
static_assert(kBaseTypes.size() == 175);

// The required and recommended lists are handed out whole by requirements_of() and not searched
// here, so unlike the property lists further down they need no sorting. Each name in them also
// belongs to the known set of the same base. Keep it so when adding one, or a property would be
// asked for and yet be reported as unknown.
constexpr std::string_view kEventRequired[] = {"name", "startDate", "location"};
// Applies to types whose base is Event, such as MusicEvent, but not to PublicationEvent and
// BroadcastEvent, which requirements_of() lets off before it reaches the table.
constexpr std::string_view kEventRecommended[] = {"description", "endDate", "image", "offers", "organizer", "eventStatus", "performer"};
// Shared by Offer and AggregateOffer, since both have the base Offer.
constexpr std::string_view kOfferRecommended[] = {"availability", "url", "priceValidUntil"};
// Articles have recommendations only; nothing is required of them, so an article without a
// headline lacks a recommended property and not a required one.
constexpr std::string_view kArticleRecommended[] = {"headline", "image", "datePublished", "dateModified", "author"};
constexpr std::string_view kProductRequired[] = {"name"};
constexpr std::string_view kProductRecommended[] = {"image", "description", "sku", "brand"};
// FAQPage is a base of its own rather than a kind of WebPage, which is what allows mainEntity to
// be required here without asking it of other pages.
constexpr std::string_view kFAQPageRequired[] = {"mainEntity"};
// Does not carry over to LocalBusiness, which is a separate base: a Bakery is measured against the
// LocalBusiness lists alone, so no logo is recommended for it.
constexpr std::string_view kOrganizationRecommended[] = {"name", "url", "logo"};
constexpr std::string_view kListItemRequired[] = {"position"};
constexpr std::string_view kListItemRecommended[] = {"item"};
constexpr std::string_view kQuestionRequired[] = {"name", "acceptedAnswer"};
// The name "text" is known for an answer through kCreativeWorkProps and not through kAnswerProps.
constexpr std::string_view kAnswerRequired[] = {"text"};
constexpr std::string_view kRecipeRequired[] = {"name", "image"};
constexpr std::string_view kRecipeRecommended[] = {"author", "datePublished", "description", "recipeIngredient", "recipeInstructions", "aggregateRating", "prepTime", "cookTime", "totalTime", "recipeYield"};
constexpr std::string_view kReviewRequired[] = {"author", "reviewRating"};
constexpr std::string_view kReviewRecommended[] = {"datePublished"};
// The address is accepted through kOrganizationProps, which the known set of LocalBusiness
// includes.
constexpr std::string_view kLocalBusinessRequired[] = {"name", "address"};
constexpr std::string_view kLocalBusinessRecommended[] = {"telephone", "url", "image", "openingHoursSpecification", "geo", "priceRange"};
constexpr std::string_view kBreadcrumbListRequired[] = {"itemListElement"};
constexpr std::string_view kVideoObjectRequired[] = {"name", "thumbnailUrl", "uploadDate"};
constexpr std::string_view kVideoObjectRecommended[] = {"description", "contentUrl", "embedUrl", "duration"};
// Also covers the type Rating, whose base is AggregateRating.
constexpr std::string_view kAggregateRatingRequired[] = {"ratingValue"};

// What one base type asks for. The key is a base name as returned by base_type(), not the specific
// type.
struct RequirementRow {
  std::string_view base;
  // Spans own nothing; they view the constant arrays above, which live as long as the program.
  // Pointing one at a temporary list would leave it dangling.
  Names required, recommended;
};

// One row per base, searched from the top, so a second row for the same base would never be
// reached. An empty {} means that nothing of that kind is asked. Bases without a row, such as
// Person, WebPage and WebSite, ask for nothing at all.
const RequirementRow kRequirements[] = {
    {"Event", kEventRequired, kEventRecommended},
    {"Offer", {}, kOfferRecommended},
    {"Article", {}, kArticleRecommended},
    {"Product", kProductRequired, kProductRecommended},
    {"FAQPage", kFAQPageRequired, {}},
    {"Organization", {}, kOrganizationRecommended},
    {"ListItem", kListItemRequired, kListItemRecommended},
    {"Question", kQuestionRequired, {}},
    {"Answer", kAnswerRequired, {}},
    {"Recipe", kRecipeRequired, kRecipeRecommended},
    {"Review", kReviewRequired, kReviewRecommended},
    {"LocalBusiness", kLocalBusinessRequired, kLocalBusinessRecommended},
    {"BreadcrumbList", kBreadcrumbListRequired, {}},
    {"VideoObject", kVideoObjectRequired, kVideoObjectRecommended},
    {"AggregateRating", kAggregateRatingRequired, {}},
};

// The properties common to all types. Each known set begins with this list, so a name added here
// becomes acceptable for all the bases at once. The lists are united and not exclusive, so a name
// that also stands in a narrower list does no harm.
constexpr auto kThingProps = sorted(std::to_array<std::string_view>({
    "name", "alternateName", "description", "disambiguatingDescription", "image", "url", "sameAs", "identifier",
    "mainEntityOfPage", "potentialAction", "subjectOf", "additionalType",
}));
// Like the other counts below, this has to follow the list; a smaller number than expected usually
// means two literals were joined by a missing comma.
static_assert(kThingProps.size() == 12);
// Shared by eleven bases, from Article and WebPage to Recipe, Review, Question and VideoObject. A
// property meant for one of them belongs in its own list instead, or the others would accept it as
// well.
constexpr auto kCreativeWorkProps = sorted(std::to_array<std::string_view>({
    "author", "creator", "publisher", "datePublished", "dateCreated", "dateModified", "headline", "inLanguage",
    "keywords", "about", "abstract", "text", "thumbnailUrl", "license", "isPartOf", "hasPart", "genre",
    "copyrightHolder", "copyrightYear", "comment", "commentCount", "contributor", "editor", "video", "audio",
    "aggregateRating", "review", "offers", "isAccessibleForFree", "version", "mentions", "citation",
    "publishingPrinciples", "wordCount", "articleBody", "articleSection", "speakable", "backstory", "encoding",
    "contentLocation", "locationCreated", "funder", "sponsor", "translator", "provider", "producer", "accessMode",
    "accessibilityFeature", "associatedMedia", "audience", "awards", "isBasedOn", "timeRequired", "educationalLevel",
    "learningResourceType", "teaches", "position", "pageStart", "pageEnd",
}));
static_assert(kCreativeWorkProps.size() == 59);
// Reached in two ways: FAQPage and QAPage include it directly in their known sets, while for
// WebPage is_known_property() adds it when the type name ends in "Page".
constexpr auto kWebPageProps = sorted(std::to_array<std::string_view>({
    "mainEntity", "breadcrumb", "lastReviewed", "primaryImageOfPage", "relatedLink", "reviewedBy", "significantLink",
    "specialty", "mainContentOfPage",
}));
static_assert(kWebPageProps.size() == 9);
// Events do not draw on kCreativeWorkProps, so names found in both, such as "about", "keywords"
// and "inLanguage", have to be repeated here.
constexpr auto kEventProps = sorted(std::to_array<std::string_view>({
    "startDate", "endDate", "location", "organizer", "performer", "performers", "offers", "eventStatus",
    "eventAttendanceMode", "previousStartDate", "doorTime", "duration", "inLanguage", "isAccessibleForFree",
    "maximumAttendeeCapacity", "remainingAttendeeCapacity", "typicalAgeRange", "subEvent", "subEvents", "superEvent",
    "attendee", "attendees", "audience", "aggregateRating", "review", "contributor", "funder", "sponsor",
    "translator", "workFeatured", "workPerformed", "about", "keywords", "recordedIn", "composer", "director",
    "actor", "maximumPhysicalAttendeeCapacity", "maximumVirtualAttendeeCapacity",
}));
static_assert(kEventProps.size() == 39);
// Used for Organization and again for LocalBusiness, so whatever is added here is accepted for
// shops and restaurants too.
constexpr auto kOrganizationProps = sorted(std::to_array<std::string_view>({
    "logo", "address", "contactPoint", "email", "telephone", "faxNumber", "legalName", "foundingDate", "founder",
    "founders", "employee", "employees", "numberOfEmployees", "parentOrganization", "subOrganization", "taxID",
    "vatID", "duns", "areaServed", "brand", "aggregateRating", "review", "reviews", "location", "member", "members",
    "memberOf", "owns", "sponsor", "slogan", "award", "awards", "hasOfferCatalog", "makesOffer", "naics", "isicV4",
    "iso6523Code", "leiCode", "globalLocationNumber", "department", "foundingLocation", "knowsAbout",
    "knowsLanguage", "openingHoursSpecification", "hasMerchantReturnPolicy", "diversityPolicy", "ethicsPolicy",
    "actionableFeedbackPolicy", "publishingPrinciples", "seeks", "alumni", "dissolutionDate", "event", "events",
    "funder", "funding", "keywords",
}));
static_assert(kOrganizationProps.size() == 57);
// Only what a local business has beyond an organization; its known set unites both. A few names,
// such as "telephone", stand in both lists, which changes nothing in the result.
constexpr auto kLocalBusinessProps = sorted(std::to_array<std::string_view>({
    "openingHours", "priceRange", "geo", "hasMap", "paymentAccepted", "currenciesAccepted", "servesCuisine", "menu",
    "acceptsReservations", "branchOf", "amenityFeature", "photo", "photos", "map", "maps", "maximumAttendeeCapacity",
    "publicAccess", "smokingAllowed", "isAccessibleForFree", "specialOpeningHoursSpecification", "containedInPlace",
    "containedIn", "hasDriveThroughService", "latitude", "longitude", "telephone", "starRating",
}));
static_assert(kLocalBusinessProps.size() == 27);
// A person does not draw on the organization list, so shared names such as "email", "address" and
// "memberOf" are repeated.
constexpr auto kPersonProps = sorted(std::to_array<std::string_view>({
    "givenName", "familyName", "additionalName", "honorificPrefix", "honorificSuffix", "jobTitle", "email",
    "telephone", "address", "birthDate", "deathDate", "gender", "nationality", "worksFor", "affiliation", "alumniOf",
    "knows", "knowsAbout", "knowsLanguage", "brand", "colleague", "children", "parent", "sibling", "spouse", "award",
    "awards", "homeLocation", "workLocation", "faxNumber", "height", "weight", "contactPoint", "memberOf", "owns",
    "performerIn", "seeks",
}));
static_assert(kPersonProps.size() == 37);
constexpr auto kPostalAddressProps = sorted(std::to_array<std::string_view>({
    "streetAddress", "addressLocality", "addressRegion", "postalCode", "addressCountry", "postOfficeBoxNumber",
    "telephone", "email", "faxNumber", "contactType",
}));
static_assert(kPostalAddressProps.size() == 10);
// Covers ProductModel, ProductGroup and IndividualProduct as well, since their base is Product.
// What only a group may have stands in kProductGroupProps.
constexpr auto kProductProps = sorted(std::to_array<std::string_view>({
    "brand", "sku", "gtin", "gtin8", "gtin12", "gtin13", "gtin14", "mpn", "offers", "aggregateRating", "review",
    "reviews", "category", "color", "material", "model", "manufacturer", "weight", "width", "height", "depth",
    "itemCondition", "productID", "audience", "award", "awards", "countryOfOrigin", "isRelatedTo", "isSimilarTo",
    "logo", "releaseDate", "slogan", "hasVariant", "isVariantOf", "isAccessoryOrSparePartFor", "isConsumableFor",
    "pattern", "size", "purchaseDate", "positiveNotes", "negativeNotes", "additionalProperty",
    "hasMerchantReturnPolicy", "inProductGroupWithID", "nsn", "asin", "keywords",
}));
static_assert(kProductProps.size() == 47);
// Offer and AggregateOffer share this list, so "lowPrice", "highPrice" and "offerCount" are
// accepted on a plain Offer too; the check does not tell the two apart.
constexpr auto kOfferProps = sorted(std::to_array<std::string_view>({
    "price", "priceCurrency", "priceSpecification", "availability", "url", "priceValidUntil", "itemCondition",
    "seller", "validFrom", "validThrough", "sku", "mpn", "gtin", "gtin8", "gtin12", "gtin13", "gtin14",
    "itemOffered", "category", "eligibleRegion", "ineligibleRegion", "warranty", "shippingDetails",
    "hasMerchantReturnPolicy", "availabilityStarts", "availabilityEnds", "inventoryLevel", "offeredBy",
    "businessFunction", "acceptedPaymentMethod", "aggregateRating", "review", "checkoutPageURLTemplate",
    "serialNumber", "lowPrice", "highPrice", "offerCount", "offers",
}));
static_assert(kOfferProps.size() == 38);
// Serves both AggregateRating and Rating. "author" has to be listed because ratings do not include
// the creative-work properties.
constexpr auto kRatingProps = sorted(std::to_array<std::string_view>({
    "ratingValue", "bestRating", "worstRating", "ratingCount", "reviewCount", "ratingExplanation", "author",
    "reviewAspect", "itemReviewed",
}));
static_assert(kRatingProps.size() == 9);
// Joined with the creative-work list, which supplies "author" and "datePublished". Both
// "recipeIngredient" and the older "ingredients" are accepted, though only the former is
// recommended.
constexpr auto kRecipeProps = sorted(std::to_array<std::string_view>({
    "recipeIngredient", "recipeInstructions", "recipeYield", "recipeCategory", "recipeCuisine", "cookTime",
    "prepTime", "totalTime", "nutrition", "cookingMethod", "suitableForDiet", "estimatedCost", "tool", "supply",
    "ingredients", "video", "aggregateRating", "review", "keywords",
}));
static_assert(kRecipeProps.size() == 19);
// Several names here, such as "author", "name" and "url", are already supplied by the two lists it
// is joined with; the repeats have no effect on the result.
constexpr auto kReviewProps = sorted(std::to_array<std::string_view>({
    "author", "reviewRating", "reviewBody", "itemReviewed", "datePublished", "name", "reviewAspect", "publisher",
    "positiveNotes", "negativeNotes", "associatedClaimReview", "associatedReview", "inLanguage", "url",
    "description",
}));
static_assert(kReviewProps.size() == 15);
// The question's own wording is not here: "name" comes from kThingProps and "text" from
// kCreativeWorkProps.
constexpr auto kQuestionProps = sorted(std::to_array<std::string_view>({
    "acceptedAnswer", "suggestedAnswer", "answerCount", "upvoteCount", "downvoteCount", "eduQuestionType",
}));
static_assert(kQuestionProps.size() == 6);
constexpr auto kAnswerProps = sorted(std::to_array<std::string_view>({
    "upvoteCount", "downvoteCount", "parentItem", "answerExplanation",
}));
static_assert(kAnswerProps.size() == 4);
// VideoObject is a base of its own and so does not get kMediaObjectProps, which goes by type name
// to other media. Names they share, such as "contentUrl" and "uploadDate", must be kept in both
// lists.
constexpr auto kVideoObjectProps = sorted(std::to_array<std::string_view>({
    "contentUrl", "embedUrl", "duration", "uploadDate", "thumbnailUrl", "transcript", "width", "height", "caption",
    "interactionStatistic", "regionsAllowed", "expires", "encodingFormat", "bitrate", "contentSize", "playerType",
    "requiresSubscription", "productionCompany", "actor", "actors", "director", "directors", "musicBy",
    "videoFrameSize", "videoQuality", "hasPart", "publication", "ineligibleRegion", "embeddedTextCaption",
    "associatedArticle", "contentRating", "isFamilyFriendly", "interactionCount", "sha256", "startTime", "endTime",
}));
static_assert(kVideoObjectProps.size() == 36);
// Reached through the base BreadcrumbList. The type ItemList is recognised but has no base, so its
// properties are not checked against this list.
constexpr auto kItemListProps = sorted(std::to_array<std::string_view>({
    "itemListElement", "numberOfItems", "itemListOrder",
}));
static_assert(kItemListProps.size() == 3);
// The label of a breadcrumb step, "name", is accepted through kThingProps.
constexpr auto kListItemProps = sorted(std::to_array<std::string_view>({
    "item", "position", "nextItem", "previousItem",
}));
static_assert(kListItemProps.size() == 4);

// Types whose own properties their base type's lists lack: image, audio and
// other media objects (CreativeWork) the width, height, content URL and
// caption that WordPress and shop themes write on every page's images and
// logo; the creative works of Google's rich results (course, dataset, book,
// movie, how-to, live blog) theirs; the person or organization of a profile
// page its interaction counts; a product group (Product) what ties its
// variants together; a video's publication (Event) whether and where it goes
// out live.
constexpr auto kMediaObjectProps = sorted(std::to_array<std::string_view>({
    "associatedArticle", "bitrate", "contentSize", "contentUrl", "duration", "embedUrl", "encodesCreativeWork",
    "encodingFormat", "endTime", "height", "ineligibleRegion", "interpretedAsClaim", "playerType",
    "productionCompany", "regionsAllowed", "requiresSubscription", "sha256", "startTime", "uploadDate", "width",
}));
// Three rows of kTypeLists view this list, so a lost comma would spoil two names for MediaObject,
// ImageObject and AudioObject together; the count turns that into a failed build.
static_assert(kMediaObjectProps.size() == 20);
// With the creative-work properties of Google's image licence markup.
constexpr auto kImageObjectProps = sorted(std::to_array<std::string_view>({
    "caption", "embeddedTextCaption", "exifData", "representativeOfPage", "acquireLicensePage", "copyrightNotice",
    "creditText",
}));
// Only what audio adds to kMediaObjectProps; its row in kTypeLists names both lists.
constexpr auto kAudioObjectProps = sorted(std::to_array<std::string_view>({
    "caption", "embeddedTextCaption", "transcript",
}));
constexpr auto kCourseProps = sorted(std::to_array<std::string_view>({
    "availableLanguage", "courseCode", "coursePrerequisites", "educationalCredentialAwarded", "financialAidEligible",
    "hasCourseInstance", "numberOfCredits", "occupationalCredentialAwarded", "syllabusSections",
    "totalHistoricalEnrollment",
}));
// "issn" is allowed for a Dataset here, and for a WebSite through the extra name of its known set.
// Other creative works do not accept it.
constexpr auto kDatasetProps = sorted(std::to_array<std::string_view>({
    "distribution", "includedInDataCatalog", "issn", "measurementMethod", "measurementTechnique", "spatialCoverage",
    "temporalCoverage", "variableMeasured",
}));
constexpr auto kBookProps = sorted(std::to_array<std::string_view>({
    "abridged", "bookEdition", "bookFormat", "illustrator", "isbn", "numberOfPages",
}));
constexpr auto kMovieProps = sorted(std::to_array<std::string_view>({
    "actor", "actors", "countryOfOrigin", "director", "directors", "duration", "musicBy", "productionCompany",
    "subtitleLanguage", "titleEIDR", "trailer",
}));
// Some names also stand in kRecipeProps, but Recipe is a separate base and the two lists never
// combine, so a change to one does not reach the other.
constexpr auto kHowToProps = sorted(std::to_array<std::string_view>({
    "estimatedCost", "performTime", "prepTime", "step", "steps", "supply", "tool", "totalTime", "yield",
}));
constexpr auto kLiveBlogPostingProps = sorted(std::to_array<std::string_view>({
    "coverageEndTime", "coverageStartTime", "liveBlogUpdate",
}));
// Given to the type names Person and Organization themselves. A Corporation has the base
// Organization but another name, and so does not receive these two.
constexpr auto kProfileProps = sorted(std::to_array<std::string_view>({
    "agentInteractionStatistic", "interactionStatistic",
}));
constexpr auto kProductGroupProps = sorted(std::to_array<std::string_view>({"productGroupID", "variesBy"}));
constexpr auto kPublicationEventProps = sorted(std::to_array<std::string_view>({"publishedBy", "publishedOn"}));
// A BroadcastEvent takes these together with kPublicationEventProps, as its row names both.
constexpr auto kBroadcastEventProps = sorted(std::to_array<std::string_view>({
    "broadcastOfEvent", "isLiveBroadcast", "subtitleLanguage", "videoFormat",
}));

// Extra properties for one specific type, on top of what its base accepts.
struct TypeLists {
  // Compared with the type name as written and not with its base. Nothing is inherited: a type
  // that should share another's extras must name the same lists in a row of its own.
  std::string_view name;
  // An empty span is searched like the others and finds nothing, so no separate count is needed. A
  // third list in one row will not compile until the array is made larger.
  std::array<Names, 2> lists;  // unused places stay empty
};
// ImageObject and AudioObject name kMediaObjectProps again because rows do not build on each
// other. Every type here must also have a base with a known set, since is_known_property() gives
// up before reaching this table when the base is unknown.
constexpr TypeLists kTypeLists[] = {
    {"MediaObject", {{kMediaObjectProps}}},
    {"ImageObject", {{kMediaObjectProps, kImageObjectProps}}},
    {"AudioObject", {{kMediaObjectProps, kAudioObjectProps}}},
    {"Course", {{kCourseProps}}},
    {"Dataset", {{kDatasetProps}}},
    {"Book", {{kBookProps}}},
    {"Movie", {{kMovieProps}}},
    {"HowTo", {{kHowToProps}}},
    {"LiveBlogPosting", {{kLiveBlogPostingProps}}},
    {"Person", {{kProfileProps}}},
    {"Organization", {{kProfileProps}}},
    {"ProductGroup", {{kProductGroupProps}}},
    {"PublicationEvent", {{kPublicationEventProps}}},
    {"BroadcastEvent", {{kPublicationEventProps, kBroadcastEventProps}}},
};

// The property lists a base type's known set unites.
struct KnownSet {
  // Search key, matched against the result of base_type().
  std::string_view base;
  // Searched one after another, so their order affects only speed and not the answer. Each list
  // must have come from sorted().
  std::array<Names, 3> lists;  // unused places stay empty
  // When set, a type name ending in "Page" also gets kWebPageProps. The choice depends on the
  // name, which this row does not know, so it is left to is_known_property().
  bool page_names_add_web_page = false;
  // One further accepted name, which saves a whole list for a single property. Empty means there
  // is none.
  std::string_view extra = {};
};

// The same search as contains_sorted(), but for a span whose length is known only at run time, as
// the tables hold lists of different sizes.
bool in_list(Names list, std::string_view key) { return std::binary_search(list.begin(), list.end(), key); }

// Finds the row for a base, or null if there is none. An empty base, which base_type() returns for
// types it does not list, matches no row and so ends in null. The pointer refers to a static
// table: it stays valid and must not be freed.
const KnownSet* known_set_of(std::string_view base) {
  // Static because the function returns an address inside this table; an ordinary local array
  // would be gone by the time the caller used it. Each base that occurs in kBaseTypes has a row
  // here. A new base needs one too, otherwise has_known_properties() reports false for it.
  static const KnownSet kSets[] = {
      {"Event", {{kThingProps, kEventProps}}},
      {"Offer", {{kThingProps, kOfferProps}}},
      {"Article", {{kThingProps, kCreativeWorkProps}}, true},
      {"CreativeWork", {{kThingProps, kCreativeWorkProps}}, true},
      {"WebPage", {{kThingProps, kCreativeWorkProps}}, true},
      {"FAQPage", {{kThingProps, kCreativeWorkProps, kWebPageProps}}},
      {"QAPage", {{kThingProps, kCreativeWorkProps, kWebPageProps}}},
      {"WebSite", {{kThingProps, kCreativeWorkProps}}, false, "issn"},
      {"Recipe", {{kThingProps, kCreativeWorkProps, kRecipeProps}}},
      {"Review", {{kThingProps, kCreativeWorkProps, kReviewProps}}},
      {"Question", {{kThingProps, kCreativeWorkProps, kQuestionProps}}},
      {"Answer", {{kThingProps, kCreativeWorkProps, kAnswerProps}}},
      {"VideoObject", {{kThingProps, kCreativeWorkProps, kVideoObjectProps}}},
      {"Organization", {{kThingProps, kOrganizationProps}}},
      {"LocalBusiness", {{kThingProps, kOrganizationProps, kLocalBusinessProps}}},
      {"Person", {{kThingProps, kPersonProps}}},
      {"PostalAddress", {{kThingProps, kPostalAddressProps}}},
      {"Product", {{kThingProps, kProductProps}}},
      {"AggregateRating", {{kThingProps, kRatingProps}}},
      {"BreadcrumbList", {{kThingProps, kItemListProps}}},
      {"ListItem", {{kThingProps, kListItemProps}}},
  };
  // The loop variable has to be a reference: with a copy, &s would point to a local that dies with
  // the loop. Twenty-one short rows make a plain scan enough.
  for (const auto& s : kSets)
    if (s.base == base) return &s;
  return nullptr;
}

}  // namespace

// Gives the base whose rules apply to a type, or an empty view if the type has none. "Corporation"
// gives "Organization" and "Article" gives itself. The name must match exactly, so "article" in
// small letters finds nothing.
std::string_view base_type(std::string_view type_name) {
  // Finds the first row whose name is not less than the key, which is the wanted row only if it
  // exists. The comparison must agree with the one that sorted the table.
  auto it = std::lower_bound(kBaseTypes.begin(), kBaseTypes.end(), type_name,
                             [](const BaseOf& b, std::string_view key) { return b.name < key; });
  // Both tests are needed, the first before the second. "Zoo" sorts after the last row, so the
  // iterator is at the end and must not be read. "Thing" lands on "TireShop", the next name in
  // order, and only the equality test keeps it from being given the base LocalBusiness.
  return it != kBaseTypes.end() && it->name == type_name ? it->base : std::string_view{};
}

// A true result does not promise a base; callers still have to allow for an empty one from
// base_type().
bool is_recognised_type(std::string_view type_name) { return contains_sorted(kRecognised, type_name); }

// Takes the base for the table and the specific type for exceptions to it. For the base "Event"
// and the type "MusicEvent" it returns name, startDate and location as required. The exception has
// to be tested first, because the base of a BroadcastEvent is also Event and the loop would return
// that same row.
Requirements requirements_of(std::string_view base, std::string_view type_name) {
  // A publication is when and where a work went out (a video's live
  // broadcast), not an event page of its own: Google asks it no name or place.
  if (type_name == "PublicationEvent" || type_name == "BroadcastEvent") return {};
  for (const auto& r : kRequirements)
    if (r.base == base) return {r.required, r.recommended};
  // An unknown or empty base asks for nothing, the same answer as for a base that has no row on
  // purpose.
  return {};
}

// Lets a caller tell the two meanings of false from is_known_property() apart: a property that is
// not in the lists, or a base that has no lists to check against.
bool has_known_properties(std::string_view base) { return known_set_of(base) != nullptr; }

// Unites four sources and stops at the first hit: the lists of the base, the page properties, the
// extras of the specific type, and the single extra name. For the base "CreativeWork", the type
// "ImageObject" and the key "caption", the base lists fail, the name does not end in "Page", and
// the ImageObject row then finds it in kImageObjectProps. On a Photograph the same key is refused,
// as that type has no row.
bool is_known_property(std::string_view base, std::string_view type_name, std::string_view key) {
  const KnownSet* set = known_set_of(base);
  // Must come before the set is used. It also means that the extras by type name are not consulted
  // when the base is unknown.
  if (!set) return false;
  // Copying a span copies only a pointer and a length, not the names.
  for (Names list : set->lists)
    if (in_list(list, key)) return true;
  // For "AboutPage" with the base "WebPage", the key "breadcrumb" is in neither base list and is
  // accepted here. A miss must not end the function, as the type's own lists and the extra name
  // are still to be tried.
  if (set->page_names_add_web_page && type_name.ends_with("Page") && in_list(kWebPageProps, key)) return true;
  // Carries on after a row that matches without finding the key; the answer is then left to the
  // last test.
  for (const auto& t : kTypeLists)
    if (t.name == type_name)
      for (Names list : t.lists)
        if (in_list(list, key)) return true;
  // The test for empty is needed because two empty views compare equal: without it, an empty key
  // would count as known for each base that has no extra name. For WebSite this is the line that
  // accepts "issn".
  return !set->extra.empty() && key == set->extra;
}

}  // namespace brinvalk::analysis::schema_org
