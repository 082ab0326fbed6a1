// The class definitions of the eight table-declared sections against the
// golden field tables (settings_golden_fields.inl, extracted from the field
// reference as plain text): order, type, category, default, bounds, semantic
// code, flags, value list, callbacks, help text; a new object holds every
// default; a default object writes exactly its always-stored fields; every
// field survives a load and a save in both forms, and ResetToDefaults brings
// every field back.
#include "settings_test_support.h"

#include "hbo_class_definition.h"
#include "hbo_field_definition.h"
#include "kr_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

using namespace QwSettingsTest;

namespace
{
	// One row of the golden table. Bounds and defaults stay as text and are parsed when compared,
	// so one struct serves every type. An empty m_Min or m_Max means the field must have no such
	// bound, an empty m_State or m_Hook that the matching callback must be absent, and a zero
	// m_Semantic that the semantic flag must be clear.
	struct SGolden
	{
		const char	*m_Section;
		const char	*m_Name;
		std::string	m_Type;
		const char	*m_Category;
		std::string	m_Default;
		std::string	m_Min;
		std::string	m_Max;
		s32			m_Semantic;
		bool		m_AlwaysStored;
		std::string	m_Values;
		std::string	m_State;
		std::string	m_Hook;
		const char	*m_Help;
	};

	const std::vector<SGolden>	&Golden()
	{
		// The macro turns each line of the included table into one aggregate initialiser, so its
		// argument order has to match the member order of SGolden. The vector is static and const,
		// which keeps the row pointers handed out by RowsOf valid for the whole run.
		static const std::vector<SGolden>	s_Rows =
		{
#define QW_GOLDEN_FIELD(_Section, _Name, _Type, _Category, _Default, _Min, _Max, _Semantic, _Always, _Values, _State, _Hook, _Help)	\
			{ #_Section, _Name, _Type, _Category, _Default, _Min, _Max, _Semantic, _Always, _Values, _State, _Hook, _Help },
#include "settings_golden_fields.inl"
#undef QW_GOLDEN_FIELD
		};
		return s_Rows;
	}

	// Ties a section's name in the golden table to its registered handler, its class definition
	// and the field of CProjectSettings that links to it. The two pointers are copies taken when
	// the entry is built.
	struct SSection
	{
		const char			*m_Name;
		HBO::CHandler		*m_Handler;
		HBO::CClassDefinition	*m_Definition;
		const char			*m_RootField;
	};

	// Builds a new vector on each call, so the entries show the static pointers as they are at
	// that moment. The registration check compares two such snapshots; a cached list would make
	// that comparison pass whatever happened.
	std::vector<SSection>	Sections()
	{
		return {
			{ "General", CProjectSettingsGeneral::m_Handler, CProjectSettingsGeneral::m_ClassDefinition, "General" },
			{ "Documentation", CProjectSettingsDocumentation::m_Handler, CProjectSettingsDocumentation::m_ClassDefinition, "Documentation" },
			{ "Features", CProjectSettingsFeatures::m_Handler, CProjectSettingsFeatures::m_ClassDefinition, "Features" },
			{ "Assets", CProjectSettingsAssets::m_Handler, CProjectSettingsAssets::m_ClassDefinition, "Assets" },
			{ "Baking", CProjectSettingsBaking::m_Handler, CProjectSettingsBaking::m_ClassDefinition, "Baking" },
			{ "Budgets", CProjectSettingsBudgets::m_Handler, CProjectSettingsBudgets::m_ClassDefinition, "Budgets" },
			{ "Editor", CProjectSettingsEditor::m_Handler, CProjectSettingsEditor::m_ClassDefinition, "Editor" },
			{ "Rendering", CProjectSettingsRendering::m_Handler, CProjectSettingsRendering::m_ClassDefinition, "Rendering" },
		};
	}

	// Keeps table order, because the tests pair row i with field i of the class. A name that is
	// not in the table gives an empty vector.
	std::vector<const SGolden*>	RowsOf(const char *section)
	{
		std::vector<const SGolden*>	rows;
		for (const SGolden &g : Golden())
			if (strcmp(g.m_Section, section) == 0)
				rows.push_back(&g);
		return rows;
	}

	// Turns the table's type name into the word stored in a field's type. An enum is a plain Int,
	// and a list is String with the array bit set.
	u32	TypeWord(const std::string &type)
	{
		static const std::map<std::string, u32>	s_Words =
		{
			{ "bool", HBO::GenericType_Bool }, { "float", HBO::GenericType_Float }, { "uint", HBO::GenericType_UInt },
			{ "enum", HBO::GenericType_Int }, { "int2", HBO::GenericType_Int2 }, { "int4", HBO::GenericType_Int4 },
			{ "float3", HBO::GenericType_Float3 }, { "float4", HBO::GenericType_Float4 }, { "CString", HBO::GenericType_String },
			{ "CStringUnicode", HBO::GenericType_StringUnicode }, { "list", HBO::GenericType_String | HBO::kTypeArrayBit },
		};
		const auto	it = s_Words.find(type);
		// An unknown type name gives all bits set, so a misspelt table entry shows up as a
		// mismatch in the type check.
		return it == s_Words.end() ? ~0u : it->second;
	}

	// "(a, b, c)" or "a": the components; none for an empty text.
	std::vector<std::string>	Components(const std::string &text)
	{
		std::vector<std::string>	out;
		std::string	t = text;
		// Drops the outer parentheses, assuming that a text which opens with one also ends with
		// one. "(1, 2, 3)" becomes "1, 2, 3" and splits into "1", " 2" and " 3"; the leading
		// blanks stay, as strtol and strtof skip them.
		if (!t.empty() && t.front() == '(')
			t = t.substr(1, t.size() - 2);
		std::stringstream	ss(t);
		std::string			item;
		while (std::getline(ss, item, ','))
			out.push_back(item);
		return out;
	}

	// Whether the value at `data` is the one the table writes (an empty text
	// is the zero value of the type). Floats compare bit for bit.
	bool	Matches(const std::string &type, const void *data, const std::string &text)
	{
		// A null pointer counts as a mismatch, so a default or bound that the class lacks fails
		// the expectation instead of crashing the test.
		if (data == nullptr)
			return false;
		const std::vector<std::string>	c = Components(text);
		// Components beyond those written read as "0", which is how an empty text stands for zero
		// in the numeric types, vectors included.
		const auto	number = [&](u32 i) { return i < c.size() ? c[i] : std::string("0"); };
		// Any text other than "true" means false here, the empty text included.
		if (type == "bool")
			return *static_cast<const bool*>(data) == (text == "true");
		if (type == "uint")
			return *static_cast<const u32*>(data) == u32(strtoul(number(0).c_str(), nullptr, 10));
		if (type == "enum" || type == "int2" || type == "int4")
		{
			// An enum is compared as a single s32, so it shares the integer loop with the two
			// vector types.
			const u32	n = type == "enum" ? 1 : type == "int2" ? 2 : 4;
			for (u32 i = 0; i < n; ++i)
				if (static_cast<const s32*>(data)[i] != s32(strtol(number(i).c_str(), nullptr, 10)))
					return false;
			return true;
		}
		if (type == "float" || type == "float3" || type == "float4")
		{
			const u32	n = type == "float" ? 1 : type == "float3" ? 3 : 4;
			for (u32 i = 0; i < n; ++i)
			{
				const float	expected = strtof(number(i).c_str(), nullptr);
				// memcmp tells -0.0f from 0.0f, which the == operator would treat as equal.
				if (memcmp(static_cast<const float*>(data) + i, &expected, sizeof(float)) != 0)
					return false;
			}
			return true;
		}
		// The view's data pointer is tested first, because building a std::string from a null
		// pointer is undefined; a null one is compared as the empty text.
		if (type == "CString")
			return std::string(static_cast<const CString*>(data)->View().Data() == nullptr ? "" : static_cast<const CString*>(data)->Data()) == text;
		// For this type and for lists only the empty default can be matched. A row with a
		// non-empty text for either one fails, so such a default would need a real comparison
		// added here.
		if (type == "CStringUnicode")
			return text.empty() && static_cast<const CStringUnicode*>(data)->ToUTF8().Empty();
		if (type == "list")
			return text.empty() && static_cast<const HBO::TFieldArray<CString>*>(data)->Count() == 0;
		return false;
	}

	// Flattens a field's named values into the table's notation: names A and B with values 0 and 1
	// give "A=0;B=1". The list arrives as an untyped pointer, so T has to be the value type the
	// field was declared with; the caller picks it from the row's type.
	template<typename T>
	std::string	ValueList(const void *list)
	{
		std::string	out;
		// A field without a value list gives the empty text, which equals the empty m_Values
		// column of its row.
		if (list == nullptr)
			return out;
		for (const HBO::SFieldEnumValue<T> &v : *static_cast<const TArray<HBO::SFieldEnumValue<T>>*>(list))
			out += (out.empty() ? "" : ";") + std::string(v.m_Name) + "=" + std::to_string(v.m_Value);
		return out;
	}

	// The controller values of a state rule and whether each makes the field
	// inactive: "X=false:c", "X=v:c", "X!=v:c", "always:c".
	struct SStateCase { std::string m_Controller; std::string m_Value; bool m_Inactive; };
	std::vector<SStateCase>	StateCases(const std::string &rule)
	{
		// Cuts at the last colon, so the code after it is dropped. The caller checks only whether
		// the callback gives zero or not, and the exact code is not compared.
		const std::string	cond = rule.substr(0, rule.rfind(':'));
		if (cond == "always")
			return { { "", "", true } };
		const size_t	ne = cond.find("!=");
		// In a "!=" rule this finds the '=' of the operator itself, one place after ne. That is
		// why ne is tested first whenever the field and the value are cut out.
		const size_t	eq = cond.find('=');
		const std::string	field = cond.substr(0, ne != std::string::npos ? ne : eq);
		const std::string	value = cond.substr(ne != std::string::npos ? ne + 2 : eq + 1);
		// A controller compared with "false" is a bool and gets its two possible values. The case
		// that turns it on comes last, so the controller is left on afterwards.
		if (value == "false")
			return { { field, "false", true }, { field, "true", false } };
		std::vector<SStateCase>	cases;
		// Other controllers are tried with 0, 1 and 2. The second comparison flips the result for
		// "!=": with "X!=2" the values 0 and 1 make the field inactive and 2 does not, while with
		// "X=1" only 1 does.
		for (const char *v : { "0", "1", "2" })
			cases.push_back({ field, v, (value == v) != (ne != std::string::npos) });
		return cases;
	}

	// Sets a controller through SetField, as an ordinary edit would, rather than by writing to the
	// member. It returns false when the field has no definition or the value is refused, and the
	// caller stops on that.
	bool	SetFromText(CBaseObject *object, const char *field, const std::string &value)
	{
		const u32	index = object->FindFieldIndex(CStringView(field));
		const HBO::CFieldDefinition	*def = object->GetFieldDefinition(index);
		if (def == nullptr)
			return false;
		// SetField takes an untyped pointer, so the variable behind it must have the field's own
		// type: a bool here, and an s32 for the enum controllers below.
		if (def->Type().SubType() == HBO::GenericType_Bool)
		{
			const bool	b = value == "true";
			return object->SetField(index, &b);
		}
		const s32	i = s32(strtol(value.c_str(), nullptr, 10));
		return object->SetField(index, &i);
	}

	PBaseObject	NewSection(CSettingsWorld &world, const PBaseObjectFile &file, const SSection &section)
	{
		return HBO::CContext::NewObjectFromHandler(section.m_Handler, world.m_Context, file.Get());
	}

	// A value of the field's type that differs from its default and is
	// accepted by its bounds (and by the parsers of the text lists).
	void	MutatedValue(const HBO::CFieldDefinition &field, const SGolden &g, std::vector<u8> &storage, CString &s, CStringUnicode &w, HBO::TFieldArray<CString> &l, const void *&value)
	{
		const std::vector<std::string>	def = Components(g.m_Default);
		const auto	number = [&](u32 i) { return i < def.size() ? def[i] : std::string("0"); };
		// Sixteen zeroed bytes hold the largest plain values, float4 and int4. The loops below can
		// therefore fill four components even for a type that uses fewer.
		storage.assign(16, 0);
		if (g.m_Type == "bool")
			storage[0] = g.m_Default == "true" ? 0 : 1;
		else if (g.m_Type == "uint")
		{
			const u32	v = u32(strtoul(number(0).c_str(), nullptr, 10)) + 1;
			memcpy(storage.data(), &v, 4);
		}
		else if (g.m_Type == "enum")
		{
			// A default of 2 becomes 1, and every other default becomes 2.
			const s32	v = s32(strtol(number(0).c_str(), nullptr, 10)) == 2 ? 1 : 2;		// both lists name 1 and 2
			memcpy(storage.data(), &v, 4);
		}
		else if (g.m_Type == "int2" || g.m_Type == "int4")
		{
			for (u32 i = 0; i < 4; ++i)
			{
				// Each component moves by a different amount, so swapped components would not
				// compare equal. A default of (32, 32, 32, 16) becomes (33, 34, 35, 20).
				const s32	v = s32(strtol(number(i).c_str(), nullptr, 10)) + s32(i) + 1;
				memcpy(storage.data() + 4 * i, &v, 4);
			}
		}
		else if (g.m_Type == "float" || g.m_Type == "float3" || g.m_Type == "float4")
		{
			for (u32 i = 0; i < 4; ++i)
			{
				// Steps up by 0.25, or ends 0.25 below the default when the step would pass the
				// maximum. With a default and maximum of 5 the value goes to 5.25 and then back to
				// 4.75.
				float	v = strtof(number(i).c_str(), nullptr) + 0.25f;
				if (!g.m_Max.empty() && v > strtof(g.m_Max.c_str(), nullptr))
					v -= 0.5f;
				memcpy(storage.data() + 4 * i, &v, 4);
			}
		}
		// This second chain picks what `value` points at: one of the caller's objects or the byte
		// buffer. The caller must keep them alive and untouched until SetField has read the value.
		if (g.m_Type == "CString")
		{
			// Has no backslash, doubled slash, dot segment or trailing slash, so the path
			// purification done by some string fields has nothing to rewrite.
			s = CString("Content/Sub Dir");
			value = &s;
		}
		else if (g.m_Type == "CStringUnicode")
		{
			w = CStringUnicode::FromAscii("Flarewisp sample text");
			value = &w;
		}
		else if (g.m_Type == "list")
		{
			l.Clear();
			// Both entries are already in the normal form that the build version parser writes
			// back, a name, a colon and tags split by a comma and a blank. Parsing on set and
			// again on load therefore leaves the stored list as it is.
			l.PushBack(CString("Release: Release"));
			l.PushBack(CString("Mobile: android, ios"));
			value = &l;
		}
		else
			value = storage.data();
		(void)field;
	}

	// Works on the text form only. The tab before the name and the " = " after it make the match
	// exact: looking for IgnoredPaths does not find the line of AssetPickerIgnoredPaths.
	bool	HasField(const std::string &text, const char *name)
	{
		return text.find(std::string("\t") + name + " = ") != std::string::npos;
	}
}

TEST(ProjectSettingsGolden, ClassDefinitionsMatchTheTables)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	const PBaseObjectFile	file = world.NewFile("project/golden.qwproj");
	u32	checked = 0;
	for (const SSection &section : Sections())
	{
		ASSERT_NE(section.m_Definition, nullptr) << section.m_Name;
		const std::vector<const SGolden*>	rows = RowsOf(section.m_Name);
		// Stops the test on a different count, because the loop below indexes the rows and the
		// fields with the same i.
		ASSERT_EQ(section.m_Definition->FieldCount(), rows.size()) << section.m_Name;
		// With no inherited fields, index i of the class definition is also used as index i on the
		// object, as the FieldData calls below do.
		EXPECT_EQ(section.m_Definition->InheritedFieldCount(), 0u) << section.m_Name;
		const PBaseObject	object = NewSection(world, file, section);
		ASSERT_NE(object, nullptr) << section.m_Name;
		for (u32 i = 0; i < rows.size(); ++i)
		{
			const SGolden				&g = *rows[i];
			const HBO::CFieldDefinition	&field = *section.m_Definition->Field(i);
			const HBO::SFieldProperties	&props = field.Properties();
			SCOPED_TRACE(std::string(section.m_Name) + "." + g.m_Name);
			EXPECT_STREQ(field.Name(), g.m_Name);
			EXPECT_EQ(field.Type().Word(), TypeWord(g.m_Type));
			EXPECT_STREQ(field.Category(), g.m_Category);
			// The default is checked in two places: the value the definition holds, and on the
			// next line the value a newly created object really has.
			EXPECT_TRUE(Matches(g.m_Type, field.DefaultValuePtr(), g.m_Default));
			EXPECT_TRUE(Matches(g.m_Type, object->FieldData(i), g.m_Default)) << "a new object holds the default";
			EXPECT_EQ((props.m_Flags & HBO::FieldFlag_HasMin) != 0, !g.m_Min.empty());
			EXPECT_EQ((props.m_Flags & HBO::FieldFlag_HasMax) != 0, !g.m_Max.empty());
			HBO::CFieldDefinition::SRange	range;
			// The range pointers are compared only where the row names a bound; the flag checks
			// above already cover the rows without one.
			field.GetRange(range);
			if (!g.m_Min.empty())
			{
				EXPECT_TRUE(Matches(g.m_Type, range.m_Min, g.m_Min));
			}
			if (!g.m_Max.empty())
			{
				EXPECT_TRUE(Matches(g.m_Type, range.m_Max, g.m_Max));
			}
			EXPECT_EQ(props.m_Semantic, g.m_Semantic);
			// The flag has to agree with the code, so a field whose semantic is 0 must not carry
			// it.
			EXPECT_EQ((props.m_Flags & HBO::FieldFlag_HasSemantic) != 0, g.m_Semantic != 0);
			EXPECT_EQ((props.m_Flags & HBO::FieldFlag_AlwaysSave) != 0, g.m_AlwaysStored);
			EXPECT_EQ(props.m_Flags & (HBO::FieldFlag_Transient | HBO::FieldFlag_NoSave | HBO::FieldFlag_Reserved128), 0u);
			// Value lists are read for uint and enum fields only. The other types compare the
			// empty text, so their m_Values column has to be empty.
			const std::string	values = g.m_Type == "uint" ? ValueList<u32>(props.m_EnumValues) : g.m_Type == "enum" ? ValueList<s32>(props.m_EnumValues) : "";
			EXPECT_EQ(values, g.m_Values);
			EXPECT_EQ(props.m_OnModified.Present(), !g.m_Hook.empty());
			// Of the three change callbacks a section field may use just m_OnModified; the line
			// above ties its presence to the m_Hook column.
			EXPECT_FALSE(props.m_OnChanged.Present() || props.m_OnAccept.Present());
			EXPECT_EQ(props.m_IsIgnored.Present(), !g.m_State.empty());
			ASSERT_NE(props.m_Description, nullptr);
			EXPECT_STREQ(props.m_Description, g.m_Help);
			// The state follows its controller; the field keeps its value.
			if (!g.m_State.empty())
			{
				// The cases run on the object shared by the whole section, and the controller
				// keeps the last value set: true for a bool, 2 for an enum. A controller with
				// another default must therefore stand before its dependents in the table, or its
				// own default check above would fail.
				for (const SStateCase &c : StateCases(g.m_State))
				{
					// An "always" rule has no controller, so the callback is asked without
					// changing anything first.
					if (!c.m_Controller.empty())
					{
						ASSERT_TRUE(SetFromText(object.Get(), c.m_Controller.c_str(), c.m_Value)) << c.m_Controller;
					}
					EXPECT_EQ(field.InvokeCallback(object.Get()) != 0, c.m_Inactive) << c.m_Controller << "=" << c.m_Value;
					// Checked after each controller change: becoming inactive must not clear or
					// alter the field's own value.
					EXPECT_TRUE(Matches(g.m_Type, object->FieldData(i), g.m_Default));
				}
			}
			++checked;
		}
		object->Unlink();
	}
	// Fails when the table has rows for a section that Sections() does not list, since the loop
	// would not have visited them.
	EXPECT_EQ(checked, Golden().size());
	// The literal catches rows lost from the table and the class together, which the comparison
	// above cannot see. Adding or removing a field means changing this number.
	EXPECT_EQ(checked, 143u);

	// Registered again: nothing is built twice, and the answer says the class
	// is there.
	const std::vector<SSection>	before = Sections();
	for (bool (*registration)() : { &CProjectSettingsGeneral::RegisterHandler, &CProjectSettingsDocumentation::RegisterHandler,
									&CProjectSettingsFeatures::RegisterHandler, &CProjectSettingsAssets::RegisterHandler,
									&CProjectSettingsBaking::RegisterHandler, &CProjectSettingsBudgets::RegisterHandler,
									&CProjectSettingsEditor::RegisterHandler, &CProjectSettingsRendering::RegisterHandler })
		EXPECT_TRUE(registration());
	const std::vector<SSection>	after = Sections();
	// Pointer equality is the proof here: a second registration that built a new handler or
	// definition would leave a different address in the static members.
	for (u32 i = 0; i < before.size(); ++i)
	{
		EXPECT_EQ(after[i].m_Handler, before[i].m_Handler) << before[i].m_Name;
		EXPECT_EQ(after[i].m_Definition, before[i].m_Definition) << before[i].m_Name;
	}
}

TEST(ProjectSettingsGolden, DefaultObjectsWriteTheirAlwaysStoredFields)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	for (const SSection &section : Sections())
	{
		// Each section gets a scratch file of its own, so the text searched below holds the fields
		// of that section alone.
		QwParticlesTest::CScratchFile	scratch("tests/section_defaults.qwproj");
		const PBaseObject	object = HBO::CContext::NewObjectFromHandler(section.m_Handler, HBO::DefaultContext(), scratch.Get());
		ASSERT_NE(object, nullptr);
		const std::vector<u8>	bytes = QwParticlesTest::WriteFile(scratch.Get(), false);
		const std::string		text(bytes.begin(), bytes.end());
		u32	written = 0;
		for (const SGolden *g : RowsOf(section.m_Name))
		{
			// Checks both directions: an always-stored field must appear although it holds its
			// default, and any other field must be left out.
			EXPECT_EQ(HasField(text, g->m_Name), g->m_AlwaysStored) << section.m_Name << "." << g->m_Name;
			written += g->m_AlwaysStored ? 1 : 0;
		}
		// These counts are written by hand, apart from the table. An always-stored mark changed in
		// the table and the class alike would pass the loop above but fail here.
		const u32	expected = strcmp(section.m_Name, "General") == 0 ? 8 : strcmp(section.m_Name, "Editor") == 0 ? 5 : strcmp(section.m_Name, "Rendering") == 0 ? 1 : 0;
		EXPECT_EQ(written, expected) << section.m_Name;
		if (strcmp(section.m_Name, "Editor") == 0)
		{
			// An enum must be written by its value's name and not its number, which the search by
			// field name alone would not show.
			EXPECT_NE(text.find("\tDefaultRestitutionCombineMode = Multiply;"), std::string::npos) << text;
			EXPECT_NE(text.find("\tDefaultFrictionCombineMode = Average;"), std::string::npos) << text;
		}
		if (strcmp(section.m_Name, "Rendering") == 0)
		{
			EXPECT_NE(text.find("\tToneMappingType = Flarewisp;"), std::string::npos) << text;
		}
	}
}

TEST(ProjectSettingsGolden, EveryFieldRoundTripsAndResets)
{
	// Both passes start with a new world, so nothing loaded in the text pass can help the binary
	// one.
	for (bool binary : { false, true })
	{
		SCOPED_TRACE(binary ? "binary" : "text");
		CSettingsWorld	world;
		ASSERT_TRUE(world.m_Scope.m_Ok);
		std::vector<u8>	bytes;
		{
			QwParticlesTest::CScratchFile	scratch("tests/sections_roundtrip.qwproj");
			// The root lives in the same file as the sections, and its link fields are what lead
			// from the loaded project to each section later on.
			const TRefPtr<CProjectSettings>	root = HBO::CContext::NewObject<CProjectSettings>(scratch.Get());
			for (const SSection &section : Sections())
			{
				const PBaseObject	object = HBO::CContext::NewObjectFromHandler(section.m_Handler, HBO::DefaultContext(), scratch.Get());
				ASSERT_NE(object, nullptr);
				const std::vector<const SGolden*>	rows = RowsOf(section.m_Name);
				for (u32 i = 0; i < rows.size(); ++i)
				{
					std::vector<u8>	storage;
					CString			s;
					CStringUnicode	w;
					// The value holders are created anew for each field and live until the end of
					// the iteration, because `value` may point into any of them.
					HBO::TFieldArray<CString>	l;
					const void		*value = nullptr;
					MutatedValue(*object->GetFieldDefinition(i), *rows[i], storage, s, w, l, value);
					EXPECT_TRUE(object->SetField(i, value)) << section.m_Name << "." << rows[i]->m_Name;
					// Guards the test itself: a value equal to the default could be left out of
					// the file and come back right without having been stored.
					EXPECT_FALSE(object->GetFieldDefinition(i)->IsDefault(object.Get())) << section.m_Name << "." << rows[i]->m_Name;
				}
				const HBO::PLinkValue	link(object.Get());
				ASSERT_TRUE(root->SetField(CProjectSettings::FindFieldIndex(CStringView(section.m_RootField)), &link));
			}
			// The bytes are taken while the scratch file still exists; they are all that leaves
			// this block.
			bytes = QwParticlesTest::WriteFile(scratch.Get(), binary);
		}
		ASSERT_FALSE(bytes.empty());
		world.m_Fs.Put("project/Sections.qwproj", std::string(bytes.begin(), bytes.end()));
		const PProjectSettings	loaded = CProjectSettings::LoadFromPath(CString("project/Sections.qwproj"), world.m_Context);
		ASSERT_NE(loaded, nullptr);
		// Saved again, then read back: every field as it was set.
		ASSERT_TRUE(loaded->Save(true));
		const std::string	saved = world.m_Fs.Get("project/Sections.qwproj");
		CConstMemoryStream	stream(saved.data(), u32(saved.size()));
		// The saved bytes are read under another path into a second project, while the first stays
		// loaded for the comparison.
		const PProjectSettings	again = CProjectSettings::LoadFromStream(stream, world.m_Context, CString("project/Again.qwproj"));
		ASSERT_NE(again, nullptr);
		for (const SSection &section : Sections())
		{
			const u32	link = CProjectSettings::FindFieldIndex(CStringView(section.m_RootField));
			CBaseObject	*first = static_cast<const HBO::PLinkValue*>(loaded->FieldData(link))->Get();
			CBaseObject	*second = static_cast<const HBO::PLinkValue*>(again->FieldData(link))->Get();
			ASSERT_TRUE(first != nullptr && second != nullptr);
			const std::vector<const SGolden*>	rows = RowsOf(section.m_Name);
			for (u32 i = 0; i < rows.size(); ++i)
			{
				const HBO::CFieldDefinition	*field = first->GetFieldDefinition(i);
				// The two checks cover different steps. A field still away from its default in the
				// first project was not lost by the first load, and equality with the second
				// project shows that the save and the second load kept it.
				EXPECT_FALSE(field->IsDefault(first)) << section.m_Name << "." << rows[i]->m_Name;
				EXPECT_TRUE(field->Equals(second, first->FieldData(i))) << section.m_Name << "." << rows[i]->m_Name;
			}
			// Runs after the comparison, as it overwrites the second project's values. Each field
			// was just seen to differ from its default, so a field the reset skips is caught by
			// the loop below.
			static_cast<CBaseSettings*>(second)->ResetToDefaults();
			for (u32 i = 0; i < rows.size(); ++i)
				EXPECT_TRUE(Matches(rows[i]->m_Type, second->FieldData(i), rows[i]->m_Default)) << section.m_Name << "." << rows[i]->m_Name;
		}
	}
}
