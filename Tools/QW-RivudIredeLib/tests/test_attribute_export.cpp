// The attribute export of baked effects over compiled layers made by hand:
// merging by name, new declarations and their values, existing ones kept,
// updated or dropped, the order by category, sampler defaults, and the
// callback's registration.
#include "baker_test_effects.h"

#include "RivudIrede_AttributeExport.h"

#include "ps_descriptor.h"
#include "ps_event_connection_map.h"
#include "ps_samplers_image.h"

#include "hbo_context.h"
#include "hbo_file.h"

#include <cstring>

using namespace QwBakerTest;

namespace
{
	typedef SParticleDeclaration::SAttribute	SAttribute;
	typedef SParticleDeclaration::SSampler		SSampler;

	// The bits of a float as an integer, since layer declarations keep their values as raw 32-bit
	// words; Word(1.0f) is 0x3F800000.
	u32		Word(float f) { u32 w; memcpy(&w, &f, 4); return w; }

	// Builds an effect whose layers are filled in by hand, so the export can be run without
	// compiling anything. Tests add layers and existing declarations, run the export, then look at
	// the list by name.
	class AttributeExportTest : public testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Libraries.m_Ok);
			m_File = m_World.Context().FindOrCreateFile(CString("fx/a.qwfx"));
			// A second file, for defaults that do not belong to the effect's own file.
			m_Other = m_World.Context().FindOrCreateFile(CString("fx/shared.qwfx"));
			m_Effect = HBO::CContext::NewObject<CParticleEffect>(m_File.Get());
			ASSERT_NE(m_Effect, nullptr);
		}
		// Releases from the top down: the map made for the effect first, then the effect, then the
		// files.
		void	TearDown() override
		{
			m_Effect->m_ConnectionMap = nullptr;
			m_Effect = nullptr;
			m_File = nullptr;
			m_Other = nullptr;
		}

		// A built layer of the effect's map.
		SParticleDeclaration	&AddLayer()
		{
			// The map is made on demand, so a test can set it to null and start again with fresh
			// layers.
			if (m_Effect->m_ConnectionMap == nullptr)
				m_Effect->m_ConnectionMap = Mem::New<CEventConnectionMap>(m_Effect.Get());
			CEventConnectionMap	&map = *m_Effect->m_ConnectionMap;
			const u32	slot = map.AddLayerSlot();
			TRefPtr<CParticleDescriptor>	d(Mem::New<CParticleDescriptor>(m_Effect.Get()));
			// The state and the declaration's own flag are both set to pass the layer off as
			// compiled.
			d->m_State = CParticleDescriptor::State_Built;
			d->m_Declaration.m_Built = true;
			map.m_LayerSlots[slot].m_Descriptor = d;
			// The slot keeps the descriptor alive, so this reference holds while further layers
			// are added, until the map is dropped.
			return d->m_Declaration;
		}
		// Flag 1 marks a declaration as read. The result points into an array that may move when
		// it grows, so it should be filled in before the next attribute is added to the same list.
		static SAttribute	&Attribute(SParticleDeclaration &d, const char *name, u32 type, u32 flags = 1, bool secondary = false)
		{
			TArray<SAttribute>	&list = secondary ? d.m_SecondaryAttributes : d.m_Attributes;
			return list[list.Emplace(CStringId(name), type, flags)];
		}
		// The value may be null, which makes a sampler without a default.
		static SSampler	&Sampler(SParticleDeclaration &d, const char *name, u32 type, const CBaseObject *value, u32 usage = 0)
		{
			SSampler	&s = d.m_Samplers[d.m_Samplers.Emplace(CStringId(name), value)];
			s.m_Type = type;
			s.m_UsageFlags = usage;
			return s;
		}
		// A declaration of the effect's list.
		template<typename _Decl>
		TRefPtr<_Decl>	Declare(const char *name, const char *category = "", bool pinned = false)
		{
			TRefPtr<_Decl>	d = HBO::CContext::NewObject<_Decl>(m_File.Get());
			const CString	text(name);
			CBaseObject		&object = *d;		// the inherited field too
			EXPECT_TRUE(object.SetField(object.FindFieldIndex(CStringView("ExportedName")), &text));
			// An empty category is left unset, which is how uncategorised declarations are made.
			if (category[0] != '\0')
				d->m_CategoryName.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8(category));
			d->m_Pinned = pinned;
			List().m_AttributeAndSamplerList.PushBack(HBO::TClassLink<CParticleAttributeDeclarationAbstract>(d.Get()));
			return d;
		}
		// Creates the list on first use. A test that has to see the export create it must not call
		// this, nor Names or Find, beforehand.
		CParticleAttributeList	&List()
		{
			if (m_Effect->AttributeFlatList == nullptr)
				m_Effect->AttributeFlatList = HBO::CContext::NewObject<CParticleAttributeList>(m_File.Get()).Get();
			return *m_Effect->AttributeFlatList.Get();
		}
		std::vector<std::string>	Names()
		{
			std::vector<std::string>	names;
			// Empty links are shown as "<null>", so a test notices one that stays in the list.
			for (const auto &link : List().m_AttributeAndSamplerList)
				names.push_back(link != nullptr ? link->m_ExportedName.Str() : "<null>");
			return names;
		}
		CParticleAttributeDeclarationAbstract	*Find(const char *name)
		{
			for (const auto &link : List().m_AttributeAndSamplerList)
			{
				if (link != nullptr && link->m_ExportedName == name)
					return link.Get();
			}
			return nullptr;
		}
		TRefPtr<CResourceDescriptor_Image>	Image(CBaseObjectFile *file) { return HBO::CContext::NewObject<CResourceDescriptor_Image>(file); }

		// Declared first, so the libraries are started before the world and the objects below, and
		// outlive them.
		CEffectLibraries			m_Libraries;		// images for the image descriptors
		CBakeWorld					m_World;
		PBaseObjectFile				m_File;
		PBaseObjectFile				m_Other;
		TRefPtr<CParticleEffect>	m_Effect;
	};
}

TEST_F(AttributeExportTest, NothingDeclaredMakesAnEmptyList)
{
	AddLayer();
	// Counted before the export, to show that it adds the list object and nothing more.
	const u32	objects = m_File->ObjectCount();
	AttributeExport::ExportEffectAttributes(m_Effect.Get());
	ASSERT_NE(m_Effect->AttributeFlatList, nullptr);
	EXPECT_TRUE(m_Effect->AttributeFlatList->m_AttributeAndSamplerList.Empty());
	EXPECT_EQ(m_File->ObjectCount(), objects + 1);		// the list, nothing else
}

// Two layers of one name: the same declaration, other values, other types;
// only the map's first declarations with their read flag count.
TEST_F(AttributeExportTest, LayersOfOneNameMergeIntoOneDeclaration)
{
	struct SCase { const char *m_Name; u32 m_SecondType; u32 m_SecondDefault; bool m_Differ; bool m_TypesDiffer; };
	// In the last case the defaults are equal but the types are not, and the declarations still
	// count as different.
	const SCase	cases[] =
	{
		{ "same", BaseType_Float2, 7, false, false },
		{ "other default", BaseType_Float2, 8, true, false },
		{ "other type", BaseType_Int2, 7, true, true },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		// Drops the layers of the previous case.
		m_Effect->m_ConnectionMap = nullptr;
		SParticleDeclaration	&a = AddLayer();
		SParticleDeclaration	&b = AddLayer();
		Attribute(a, "__a_Speed", BaseType_Float2).m_Default[1] = 7;
		Attribute(b, "__a_Speed", c.m_SecondType).m_Default[1] = c.m_SecondDefault;
		Attribute(b, "__a_Speed", BaseType_Float2, 1, true).m_Default[1] = 7;	// second lists do not count
		Attribute(a, "__a_Speed", BaseType_Float2, 0).m_Default[1] = 7;			// nor an unread declaration
		AttributeExport::ExportEffectAttributes(m_Effect.Get());
		ASSERT_EQ(Names(), std::vector<std::string>{ "Speed" });
		const CParticleAttributeDeclarationAbstract	*d = Find("Speed");
		EXPECT_EQ(d->m_DeclarationsDiffer, c.m_Differ);
		EXPECT_EQ(d->m_TypesDiffer, c.m_TypesDiffer);
		// Two declarations count as uses, the read one of each layer. The records number four, as
		// many as the declarations the two layers hold under this name.
		EXPECT_EQ(d->m_UseCount, 2u);
		EXPECT_EQ(d->m_UsageRecords.Count(), 4u);
		// The declaration has to leave both the list and the file. Otherwise the next case would
		// find it as an existing one and not build a new one.
		List().m_AttributeAndSamplerList.Clear();
		const_cast<CParticleAttributeDeclarationAbstract*>(d)->RemoveFromFile();
	}
}

// A new declaration's values by the type's scalar kind; the name without
// its first four characters.
TEST_F(AttributeExportTest, NewDeclarationsTakeTheLayersValues)
{
	SParticleDeclaration	&d = AddLayer();
	// As the checks below show, 2 stands for a minimum, 4 for a maximum and 8 for the slider.
	SAttribute	&range = Attribute(d, "__a_Range", BaseType_Float4, 1 | 2 | 8);
	for (u32 i = 0; i < 4; ++i)
	{
		range.m_Min[i] = Word(-1.0f - float(i));
		// Maxima are given without their flag: the values are copied all the same, while m_HasMax
		// stays false.
		range.m_Max[i] = Word(10.0f + float(i));
		range.m_Default[i] = Word(0.5f * float(i));
	}
	range.m_DataSemantic = CParticleAttributeDeclaration::DataSemantic_Color;
	SAttribute	&flags = Attribute(d, "__a_Flags", BaseType_Bool3);
	flags.m_Default[0] = 1;
	// Any non-zero word is true, not just 1.
	flags.m_Default[2] = 0xFF;
	SAttribute	&count = Attribute(d, "__a_Count", BaseType_Int2, 1 | 4);
	count.m_Max[0] = 40;
	// Stored as 0xFFFFFFFD and read back as the signed -3.
	count.m_Default[1] = u32(-3);
	// A name of just the four prefix characters is exported with an empty name.
	Attribute(d, "__a_", BaseType_Float);
	AttributeExport::ExportEffectAttributes(m_Effect.Get());
	ASSERT_EQ(Names(), (std::vector<std::string>{ "Range", "Flags", "Count", "" }));

	const CParticleAttributeDeclaration	*r = HBO::Cast<CParticleAttributeDeclaration>(Find("Range"));
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->m_ExportedType, BaseType_Float4);
	EXPECT_EQ(r->m_Semantic, CParticleAttributeDeclaration::DataSemantic_Color);
	EXPECT_TRUE(r->m_HasMin);
	EXPECT_FALSE(r->m_HasMax);
	EXPECT_TRUE(r->m_UseSlider);
	EXPECT_TRUE(r->m_MinF == CFloat4(-1.0f, -2.0f, -3.0f, -4.0f));
	EXPECT_TRUE(r->m_MaxF == CFloat4(10.0f, 11.0f, 12.0f, 13.0f));
	EXPECT_TRUE(r->m_DefaultF == CFloat4(0.0f, 0.5f, 1.0f, 1.5f));
	const CParticleAttributeDeclaration	*f = HBO::Cast<CParticleAttributeDeclaration>(Find("Flags"));
	ASSERT_NE(f, nullptr);
	// The fourth component lies outside a Bool3 and stays false.
	EXPECT_TRUE(f->m_DefaultB == CBool4(true, false, true, false));
	const CParticleAttributeDeclaration	*n = HBO::Cast<CParticleAttributeDeclaration>(Find("Count"));
	ASSERT_NE(n, nullptr);
	EXPECT_TRUE(n->m_HasMax);
	EXPECT_EQ(n->m_MaxI.x(), 40);
	EXPECT_EQ(n->m_DefaultI.y(), -3);
	EXPECT_TRUE(n->m_DefaultF == CFloat4(0.0f));		// the float fields untouched
}

// Existing declarations: one a layer declares keeps its stored values and
// takes the counters; one no layer declares leaves the list and the file
// unless pinned.
TEST_F(AttributeExportTest, ExistingDeclarationsStayGoOrKeepTheirValues)
{
	SParticleDeclaration	&d = AddLayer();
	// The layer says 9 and the stored declaration 2; the stored value must win.
	Attribute(d, "__a_Kept", BaseType_Float).m_Default[0] = Word(9.0f);
	TRefPtr<CParticleAttributeDeclaration>	kept = Declare<CParticleAttributeDeclaration>("Kept");
	kept->m_DefaultF = CFloat4(2.0f);
	TRefPtr<CParticleAttributeDeclaration>	gone = Declare<CParticleAttributeDeclaration>("Gone");
	TRefPtr<CParticleAttributeDeclaration>	pinned = Declare<CParticleAttributeDeclaration>("Pinned", "", true);
	// An empty link, which the export is expected to clear out of the list.
	List().m_AttributeAndSamplerList.PushBack(HBO::TClassLink<CParticleAttributeDeclarationAbstract>());
	AttributeExport::ExportEffectAttributes(m_Effect.Get());
	EXPECT_EQ(Names(), (std::vector<std::string>{ "Kept", "Pinned" }));
	EXPECT_TRUE(kept->m_DefaultF == CFloat4(2.0f));
	EXPECT_EQ(kept->m_UseCount, 1u);
	EXPECT_EQ(kept->m_UsageRecords.Count(), 1u);
	// The test's own reference keeps the object alive, so it can still be asked for its file after
	// its removal.
	EXPECT_EQ(gone->File(), nullptr);
	EXPECT_EQ(pinned->File(), m_File.Get());
	EXPECT_EQ(pinned->m_UseCount, 0u);
}

TEST_F(AttributeExportTest, NewDeclarationsByCategory)
{
	// The order is two of Motion, one of Colour, then Motion again, to tell the first run of a
	// category from its last entry.
	Declare<CParticleAttributeDeclaration>("A", "Motion");
	Declare<CParticleAttributeDeclaration>("B", "Motion");
	Declare<CParticleAttributeDeclaration>("C", "Colour");
	Declare<CParticleAttributeDeclaration>("D", "Motion");		// a second run of the category
	SParticleDeclaration	&d = AddLayer();
	// The layer declares the four existing names too; unpinned ones would be dropped otherwise.
	for (const char *name : { "A", "B", "C", "D" })
		Attribute(d, (std::string("__a_") + name).c_str(), BaseType_Float);
	Attribute(d, "__a_InMotion", BaseType_Float).m_Category.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("Motion"));
	Attribute(d, "__a_Plain", BaseType_Float);
	Attribute(d, "__a_Light", BaseType_Float).m_Category.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("Light"));
	AttributeExport::ExportEffectAttributes(m_Effect.Get());
	// InMotion joins the end of the first Motion run, behind B and not behind D. Plain has no
	// uncategorised run to join and goes to the front, and Light, a new category, goes to the end.
	EXPECT_EQ(Names(), (std::vector<std::string>{ "Plain", "A", "B", "InMotion", "C", "D", "Light" }));
}

// Samplers: the usage flags of every layer ORed, a new one with its layer's
// default as it is, an existing one's default of another file copied into
// the effect's; one without a default ends the export, leaving the list.
TEST_F(AttributeExportTest, SamplersAndTheirDefaults)
{
	TRefPtr<CResourceDescriptor_Image>	local = Image(m_File.Get());
	TRefPtr<CResourceDescriptor_Image>	shared = Image(m_Other.Get());
	shared->m_TextureResource = CString("Textures/shared.png");
	SParticleDeclaration	&a = AddLayer();
	SParticleDeclaration	&b = AddLayer();
	// The two layers use different flags for one sampler, and the export joins them: 0x4 | 0x8 =
	// 0xC.
	Sampler(a, "__a_Mask", SSampler::SamplerType_Image, local.Get(), 0x4);
	Sampler(b, "__a_Mask", SSampler::SamplerType_Image, local.Get(), 0x8);
	// Both layers give the same default object, so the difference found below comes from the
	// sampler types.
	Sampler(a, "__a_Shape", SSampler::SamplerType_Geometry, local.Get());
	Sampler(b, "__a_Shape", SSampler::SamplerType_Image, local.Get());
	// A plain sampler, which must leave no entry in the list.
	Sampler(a, "__sampler_0", SSampler::SamplerType_Image, local.Get()).m_Flags |= SSampler::kFlag_Plain;
	TRefPtr<CParticleAttributeSamplerDeclaration>	existing = Declare<CParticleAttributeSamplerDeclaration>("Shared");
	// This default lives in the other file, so the export has to copy it.
	existing->m_AttribSamplerDefaultValue = shared.Get();
	Sampler(a, "__a_Shared", SSampler::SamplerType_Image, shared.Get(), 0x1);
	AttributeExport::ExportEffectAttributes(m_Effect.Get());

	// Uncategorised, after the first run of uncategorised ones.
	EXPECT_EQ(Names(), (std::vector<std::string>{ "Shared", "Mask", "Shape" }));
	const CParticleAttributeSamplerDeclaration	*mask = HBO::Cast<CParticleAttributeSamplerDeclaration>(Find("Mask"));
	ASSERT_NE(mask, nullptr);
	EXPECT_EQ(mask->m_UsageFlags, 0xCu);
	EXPECT_EQ(mask->m_ExportedType, CParticleAttributeSamplerDeclaration::SamplerType_Image);
	// The default already belongs to the effect's file, so the declaration points to the same
	// object and not to a copy.
	EXPECT_EQ(mask->m_AttribSamplerDefaultValue.Get(), local.Get());
	EXPECT_EQ(mask->m_UseCount, 2u);
	const CParticleAttributeDeclarationAbstract	*shape = Find("Shape");
	EXPECT_TRUE(shape->m_DeclarationsDiffer && shape->m_TypesDiffer);
	// The copy lives in the effect's file, with the fields of the original.
	const CResourceDescriptor_Image	*copy = HBO::Cast<CResourceDescriptor_Image>(existing->m_AttribSamplerDefaultValue.Get());
	ASSERT_NE(copy, nullptr);
	// The declaration must point to a new object; comparing only the fields would not tell a copy
	// from the original.
	EXPECT_NE(copy, shared.Get());
	EXPECT_EQ(copy->File(), m_File.Get());
	EXPECT_EQ(copy->m_TextureResource, "Textures/shared.png");
	EXPECT_EQ(existing->m_UsageFlags, 0x1u);

	// Without a default: nothing changes.
	Sampler(b, "__a_Empty", SSampler::SamplerType_Image, nullptr);
	// Taken after the first export, so its copy is included. An equal count later shows that the
	// second run created neither a declaration nor another copy.
	const u32	objects = m_File->ObjectCount();
	AttributeExport::ExportEffectAttributes(m_Effect.Get());
	EXPECT_EQ(Names(), (std::vector<std::string>{ "Shared", "Mask", "Shape" }));
	EXPECT_EQ(m_File->ObjectCount(), objects);
}

// Registered twice, removed once: one entry left, which a link's broadcast
// runs.
TEST_F(AttributeExportTest, TheCallbackOnTheEffect)
{
	Attribute(AddLayer(), "__a_Speed", BaseType_Float);
	ASSERT_TRUE(AttributeExport::RegisterCallback(*m_Effect));
	ASSERT_TRUE(AttributeExport::RegisterCallback(*m_Effect));
	// Registering does not look for an earlier entry, so each call adds one and needs its own
	// removal.
	EXPECT_EQ(m_Effect->m_OnAttributesRebuild.Count(), 2u);
	EXPECT_TRUE(AttributeExport::UnregisterCallback(*m_Effect));
	EXPECT_EQ(m_Effect->m_OnAttributesRebuild.Count(), 1u);
	// The remaining entry is run through the effect's own notification, and the exported name
	// proves that it reached the export.
	EXPECT_TRUE(m_Effect->_NotifyAttributesRebuild());
	EXPECT_EQ(Names(), std::vector<std::string>{ "Speed" });
	EXPECT_TRUE(AttributeExport::UnregisterCallback(*m_Effect));
	// With no entry left, removal reports false.
	EXPECT_FALSE(AttributeExport::UnregisterCallback(*m_Effect));
}

TEST_F(AttributeExportTest, InsertByCategory)
{
	AttributeExport::CDeclarationList	list;
	// Holds a reference to each declaration made for as long as the test runs.
	std::vector<TRefPtr<CParticleAttributeDeclaration>>	made;
	const auto	make = [&](const char *name, const char *category)
	{
		made.push_back(HBO::CContext::NewObject<CParticleAttributeDeclaration>(m_File.Get()));
		made.back()->m_ExportedName = CString(name);
		if (category[0] != '\0')
			made.back()->m_CategoryName.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8(category));
		return made.back().Get();
	};
	const auto	names = [&]()
	{
		std::vector<std::string>	out;
		// The cast relies on each non-empty link having come from make.
		for (const HBO::PLinkValue &link : list)
			out.push_back(link != nullptr ? static_cast<CParticleAttributeDeclaration*>(link.Get())->m_ExportedName.Str() : "<null>");
		return out;
	};
	ASSERT_TRUE(AttributeExport::InsertByCategory(list, make("a1", "A")));
	list.PushBack(HBO::PLinkValue());
	ASSERT_TRUE(AttributeExport::InsertByCategory(list, make("b1", "B")));
	ASSERT_TRUE(AttributeExport::InsertByCategory(list, make("a2", "A")));		// past the empty entry of the run
	ASSERT_TRUE(AttributeExport::InsertByCategory(list, make("none", "")));
	// The empty entry counts as part of the A run, so a2 goes behind it and in front of b1. The
	// uncategorised one finds no run of its own and goes to the front.
	EXPECT_EQ(names(), (std::vector<std::string>{ "none", "a1", "<null>", "a2", "b1" }));
}
