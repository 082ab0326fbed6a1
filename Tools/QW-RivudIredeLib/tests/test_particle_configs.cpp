// The effect bake configurations: their fields as declared and stored, the
// compile a source-less configuration forces, what needs processing, the
// bytecode command lines and the two delegates the bytecode cache calls.
#include "baker_test_world.h"

#include "RivudIrede_BakeConfig_Particle.h"

#include "hbo_class_definition.h"
#include "hbo_field_definition.h"
#include "kr_stream.h"

#include <functional>

using namespace QwBakerTest;

namespace
{
	// Combined with an element type in the tables below: a list of strings is declared as
	// GenericType_String | kArray, and the whole type word is compared, so a single string would
	// not match it.
	const u32	kArray = HBO::kTypeArrayBit;

	struct SField
	{
		const char	*m_Name;
		u32			m_Type;
		const char	*m_Category;
		const char	*m_Help;		// null: not checked
		std::vector<std::string>	m_Enum;
	};

	// T has to be the field's own value type, because m_EnumValues is an untyped pointer and the
	// cast is not checked. A field without a value list gives an empty vector, which is what rows
	// with {} expect.
	template<typename T>
	std::vector<std::string>	EnumNames(const HBO::CFieldDefinition &field)
	{
		std::vector<std::string>	names;
		const auto	*list = static_cast<const TArray<HBO::SFieldEnumValue<T>>*>(field.Properties().m_EnumValues);
		for (u32 i = 0; list != nullptr && i < list->Count(); ++i)
		{
			// Since a value must equal its position, comparing the names also pins the numbers:
			// D3D12 stands fourth in the Target list, so its value must be 3. Inserting an
			// enumerator in the middle shows up here.
			EXPECT_EQ(u32((*list)[i].m_Value), i) << (*list)[i].m_Name;		// in value order
			names.push_back((*list)[i].m_Name);
		}
		return names;
	}

	// Compares the fields a class declares itself, in declaration order; inherited ones are not
	// part of OwnFields. The count is asserted first so that expected[i] stays in range. A fatal
	// failure leaves this function only, and the calling test goes on with its next table.
	void	ExpectOwnFields(const HBO::CClassDefinition *def, const std::vector<SField> &expected)
	{
		ASSERT_NE(def, nullptr);
		const TMemoryView<HBO::CFieldDefinition* const>	fields = def->OwnFields();
		ASSERT_EQ(fields.Count(), expected.size());
		for (u32 i = 0; i < fields.Count(); ++i)
		{
			const HBO::CFieldDefinition	&f = *fields[i];
			const SField				&e = expected[i];
			SCOPED_TRACE(e.m_Name);
			EXPECT_STREQ(f.Name(), e.m_Name);
			EXPECT_EQ(f.Type().Word(), e.m_Type);
			EXPECT_STREQ(f.Category(), e.m_Category);
			if (e.m_Help != nullptr)
			{
				EXPECT_STREQ(f.Properties().m_Description, e.m_Help);
			}
			// Types other than UInt take the s32 branch, booleans, strings and links included.
			// Their rows expect no names, so a value list on such a field would fail the
			// comparison.
			const std::vector<std::string>	names = f.Type().SubType() == HBO::GenericType_UInt ? EnumNames<u32>(f) : EnumNames<s32>(f);
			EXPECT_EQ(names, e.m_Enum);
		}
	}

	// Among all the object's fields (a class's own FindFieldIndex sees only its own).
	u32		Index(const CBaseObject &object, const char *field) { return object.FindFieldIndex(CStringView(field)); }

	// The order of the members matters: they are destroyed in reverse, so the file reference goes
	// first, then the world with its context, and the libraries last.
	class ParticleConfigs : public testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(m_Libraries.m_Ok); }

		template<typename T>
		T	*New()
		{
			// The objects a test makes share one file, created on first use. That is what lets the
			// first test link two objects and store both with a single Write. The result is a
			// plain pointer, so callers hold no reference of their own.
			if (m_File == nullptr)
				m_File = m_World.Context().FindOrCreateFile(CString("Config/memory.qwcf"));
			return static_cast<T*>(HBO::CContext::NewObjectFromHandler(T::m_Handler, nullptr, m_File.Get()).Get());
		}
		// T must be named by the caller and match the field's stored type, since SetField receives
		// a bare address: s32 for SourceConfig, u32 for BakeMode. Going through SetField instead
		// of assigning the member lets the object react to the change, as the command line test
		// relies on.
		template<typename T, typename V>
		static void	Set(CBaseObject &o, const char *field, const V &value)
		{
			const T	v(value);
			EXPECT_TRUE(o.SetField(o.FindFieldIndex(CStringView(field)), &v)) << field;
		}

		CBakerLibraries	m_Libraries;
		CBakeWorld		m_World;
		PBaseObjectFile	m_File;
	};
}

TEST_F(ParticleConfigs, FieldsAsDeclaredAndStored)
{
	ExpectOwnFields(COvenBakeConfig_HBO::m_ClassDefinition, {
		{ "BakeMode", HBO::GenericType_UInt, "General", nullptr, { "LeaveAsIs", "Text", "Binary" } },
		{ "RemoveEditorNodes", HBO::GenericType_Bool, "General", nullptr, {} },
		{ "ExtensionsRemap", HBO::GenericType_String | kArray, "General", nullptr, {} },
		{ "BakeSerializer", HBO::GenericType_String, "General", nullptr, {} },
		{ "Endianness", HBO::GenericType_UInt, "Internal", nullptr, { "LittleEndian", "BigEndian" } },
	});
	ExpectOwnFields(COvenBakeConfig_Particle::m_ClassDefinition, {
		{ "Compile", HBO::GenericType_Bool, "General", nullptr, {} },
		{ "SourceConfig", HBO::GenericType_Int, "General", "How to handle source while baking", { "NoSource", "KeepSource", "StandaloneSource" } },
		{ "BuildVersions", HBO::GenericType_String | kArray, "General", "Build versions: contains the list of build version tags.", {} },
		{ "CompilerSwitches", HBO::GenericType_String, "General",
		  "Noderaph compiler & optimizer switches. Please refer to the online documentation or support for the detailed list of available switches", {} },
		{ "BackendCompilers", HBO::GenericType_Link | kArray, "General", nullptr, {} },
		{ "Annotations", HBO::GenericType_Link | kArray, "Internal", nullptr, {} },
	});
	ExpectOwnFields(COvenBakeConfig_ParticleCompiler::m_ClassDefinition, {
		{ "Target", HBO::GenericType_Int, "General", "Target simulation backend", { "CPU", "ISPC", "D3D11", "D3D12", "D3D12U", "D3D11X", "D3D12X", "D3D12XS", "PS5" } },
		{ "BakeBytecodeCommandLine_Windows", HBO::GenericType_String, "General", "On Windows, bytecode bake command line", {} },
		{ "BakeBytecodeCommandLine_Linux", HBO::GenericType_String, "General", "On Linux, bytecode bake command line", {} },
		{ "BakeBytecodeCommandLine_MacOsX", HBO::GenericType_String, "General", "On Macosx, bytecode bake command line", {} },
	});
	// The effect configuration has every field of its bases first.
	EXPECT_EQ(COvenBakeConfig_Particle::m_ClassDefinition->InheritedFieldCount(), 13u + 5u);
	// Own fields are numbered after the inherited ones: 13 from further up plus the 5 of
	// COvenBakeConfig_HBO give 18, the index of the first own field. A field added to a base class
	// shifts both numbers.
	EXPECT_EQ(COvenBakeConfig_Particle::FindFieldIndex("Compile"), 18u);

	// Defaults of new objects.
	COvenBakeConfig_Particle			*p = New<COvenBakeConfig_Particle>();
	COvenBakeConfig_ParticleCompiler	*c = New<COvenBakeConfig_ParticleCompiler>();
	ASSERT_TRUE(p != nullptr && c != nullptr);
	EXPECT_TRUE(p->m_Compile);
	EXPECT_EQ(p->m_SourceConfig, COvenBakeConfig_Particle::NoSource);
	EXPECT_EQ(p->m_BakeMode, u32(BakeMode_Binary));
	EXPECT_TRUE(p->m_RemoveEditorNodes);
	EXPECT_EQ(Text(p->m_BakeSerializer.View()), "QWBO");
	EXPECT_EQ(p->m_Endianness, 0u);
	EXPECT_TRUE(p->m_BuildVersions.Empty() && p->m_CompilerSwitches.Empty() && p->m_BackendCompilers.Empty() && p->m_Annotations.Empty());
	EXPECT_EQ(c->m_Target, COvenBakeConfig_ParticleCompiler::CPU);
	EXPECT_FALSE(c->m_CompileDelegate.m_Function != nullptr);

	// Stored under the field names, enumerations by name, and read back.
	Set<bool>(*p, "Compile", false);
	// Compile = false survives the reload below only because the source is kept. With the default
	// NoSource, loading would switch Compile on again, as the next test shows.
	Set<s32>(*p, "SourceConfig", s32(COvenBakeConfig_Particle::KeepSource));
	Set<CString>(*p, "CompilerSwitches", "-O3");
	Set<u32>(*p, "BakeMode", u32(BakeMode_Text));
	Set<s32>(*c, "Target", s32(COvenBakeConfig_ParticleCompiler::D3D12));
	Set<CString>(*c, "BakeBytecodeCommandLine_Linux", "true");
	HBO::TFieldArray<HBO::PLinkValue>	compilers;
	compilers.PushBack(HBO::PLinkValue(c));
	ASSERT_TRUE(p->SetField(Index(*p, "BackendCompilers"), &compilers));
	m_World.Write("Config/stored.qwcf", "");
	const std::string	path = m_World.PackPath("Config/stored.qwcf");
	// Writing takes the physical path, while the load below takes the path inside the pack. That
	// path also differs from the one m_File was created with, so the checks on q are about the
	// stored text and not the objects built above.
	ASSERT_TRUE(m_File->Write(CString(path.c_str()), true));
	const std::string	text = ReadFile(path);
	for (const char *line : { "\tCompile = false;\n", "\tSourceConfig = KeepSource;\n", "\tCompilerSwitches = \"-O3\";\n", "\tBakeMode = Text;\n",
							  "\tTarget = D3D12;\n", "\tBakeBytecodeCommandLine_Linux = \"true\";\n", "\tBackendCompilers = {\n" })
		EXPECT_NE(text.find(line), std::string::npos) << line << text;
	const PBaseObjectFile	stored = m_World.Context().LoadFileFromPath(CString("Config/stored.qwcf"));
	ASSERT_NE(stored, nullptr);
	const COvenBakeConfig_Particle	*q = static_cast<const COvenBakeConfig_Particle*>(stored->FindFirstObjectOfClass(COvenBakeConfig_Particle::m_Handler).Get());
	ASSERT_NE(q, nullptr);
	EXPECT_FALSE(q->m_Compile);
	EXPECT_EQ(q->m_SourceConfig, COvenBakeConfig_Particle::KeepSource);
	ASSERT_EQ(q->m_BackendCompilers.Count(), 1u);
	EXPECT_EQ(q->m_BackendCompilers[0]->m_Target, COvenBakeConfig_ParticleCompiler::D3D12);
	// The text comes from the prepared command line, not from the field, so this also shows that a
	// loaded object has prepared its line. BytecodeCommandLine() picks the running system's line,
	// and the test sets the Linux one.
	EXPECT_EQ(Text(q->m_BackendCompilers[0]->BytecodeCommandLine().m_Text.View()), "true");
}

TEST_F(ParticleConfigs, WithoutItsSourceAnEffectCompiles)
{
	// Told through the field setter, as any change of the field.
	struct CListener : public HBO::IContextListener
	{
		void	OnFieldEvent(CBaseObject *, const HBO::CFieldDefinition &field, u32 event) override
		{
			if (event == HBO::FieldEvent_Stored && strcmp(field.Name(), "Compile") == 0)
				++m_Stored;
		}
		u32	m_Stored = 0;
	}	listener;
	m_World.WriteConfigs("Config/effects.qwcf", {
		{ "COvenBakeConfig_Particle", "\tCompile = false;\n" },
		{ "COvenBakeConfig_Particle", "\tCompile = false;\n\tSourceConfig = KeepSource;\n" },
	});
	// The listener has to be registered before the load, because the forced change happens during
	// it. It is removed before the first assertion that could return early: it lives on the stack,
	// and the context would otherwise keep a pointer to a dead object.
	ASSERT_TRUE(m_World.Context().AddListener(&listener, false));
	const PBaseObjectFile	file = m_World.Context().LoadFileFromPath(CString("Config/effects.qwcf"));
	m_World.Context().RemoveListener(&listener, false);
	ASSERT_NE(file, nullptr);
	ASSERT_EQ(file->ObjectCount(), 2u);
	// The first object names no SourceConfig and so has the default NoSource, which overrides its
	// Compile = false. The second keeps its source and its setting.
	EXPECT_TRUE(static_cast<COvenBakeConfig_Particle*>(file->Objects()[0].Get())->m_Compile);
	EXPECT_FALSE(static_cast<COvenBakeConfig_Particle*>(file->Objects()[1].Get())->m_Compile);
	// Both objects have a Compile line in the file, yet one event arrives: reading the field
	// raises none, and the single one is the forced change of the first object.
	EXPECT_EQ(listener.m_Stored, 1u);
}

TEST_F(ParticleConfigs, WhatNeedsProcessing)
{
	typedef std::function<void(COvenBakeConfig_Particle &)>	FChange;
	// Builds a new configuration with each reason for processing turned off, then applies the
	// case's change last so that it wins. As every call makes its own object, no case sees the
	// change of another.
	const auto	plain = [&](const FChange &change)
	{
		COvenBakeConfig_Particle	*c = New<COvenBakeConfig_Particle>();
		Set<s32>(*c, "SourceConfig", s32(COvenBakeConfig_Particle::KeepSource));
		Set<bool>(*c, "Compile", false);
		Set<bool>(*c, "RemoveEditorNodes", false);
		change(*c);
		return c;
	};
	const FChange	none = [](COvenBakeConfig_Particle &) {};
	HBO::TFieldArray<CString>	remap;
	remap.PushBack(CString("png=dds"));
	struct SCase
	{
		const char	*m_Name;
		// Returns nothing, which the ASSERT_TRUE inside some of the changes needs: it leaves the
		// lambda with a plain return.
		FChange		m_Change;
		bool		m_Needs;
		bool		m_SameAsPlain;
	};
	const SCase	cases[] =
	{
		{ "plain", none, false, true },
		{ "compiled", [&](COvenBakeConfig_Particle &c) { Set<bool>(c, "Compile", true); }, true, false },
		{ "without source", [&](COvenBakeConfig_Particle &c) { Set<s32>(c, "SourceConfig", s32(COvenBakeConfig_Particle::NoSource)); }, true, false },
		{ "standalone", [&](COvenBakeConfig_Particle &c) { Set<s32>(c, "SourceConfig", s32(COvenBakeConfig_Particle::StandaloneSource)); }, true, false },
		{ "stripped", [&](COvenBakeConfig_Particle &c) { Set<bool>(c, "RemoveEditorNodes", true); }, true, false },
		{ "remapped", [&](COvenBakeConfig_Particle &c) { ASSERT_TRUE(c.SetField(Index(c, "ExtensionsRemap"), &remap)); }, true, false },
		{ "other build versions and switches", [&](COvenBakeConfig_Particle &c)
		  {
			  // None of these three fields counts as processing: the configuration still needs
			  // none and still matches the plain one. The mode 1 is Text in the BakeMode list
			  // above.
			  HBO::TFieldArray<CString>	versions;
			  versions.PushBack(CString("mobile: low, tiny"));
			  ASSERT_TRUE(c.SetField(Index(c, "BuildVersions"), &versions));
			  Set<CString>(c, "CompilerSwitches", "-O0");
			  Set<u32>(c, "BakeMode", 1u);
		  }, false, true },
	};
	const COvenBakeConfig_Particle	*reference = plain(none);
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		const COvenBakeConfig_Particle	*config = plain(c.m_Change);
		EXPECT_EQ(config->NeedsProcessing(), c.m_Needs);
		EXPECT_EQ(config->HasSameProcessing(*reference), c.m_SameAsPlain);
		EXPECT_EQ(reference->HasSameProcessing(*config), c.m_SameAsPlain);
	}
	// The object-file configuration: stripping or remapping.
	COvenBakeConfig_HBO	*hbo = New<COvenBakeConfig_HBO>();
	// A new object strips editor nodes by default, which alone is enough to need processing and to
	// differ from the reference, where stripping is off.
	EXPECT_TRUE(hbo->NeedsProcessing());
	EXPECT_FALSE(hbo->HasSameProcessing(*reference));
	Set<bool>(*hbo, "RemoveEditorNodes", false);
	EXPECT_FALSE(hbo->NeedsProcessing());
	// An effect configuration only matches another.
	EXPECT_TRUE(hbo->HasSameProcessing(*reference));
	// The comparison is not symmetric here: the same pair matches when asked of the object-file
	// configuration and not when asked of the effect one. Which side makes the call therefore
	// matters when the classes differ.
	EXPECT_FALSE(reference->HasSameProcessing(*hbo));
	HBO::TFieldArray<CString>	entries;
	entries.PushBack(CString("tga"));
	entries.PushBack(CString("=dds"));
	ASSERT_TRUE(hbo->SetField(Index(*hbo, "ExtensionsRemap"), &entries));
	// Entries are split at the equals sign and need a source extension. "tga" has no sign and
	// "=dds" has nothing before it, so two stored entries give no remap.
	EXPECT_FALSE(hbo->HasExtensionRemaps());
	ASSERT_TRUE(hbo->SetField(Index(*hbo, "ExtensionsRemap"), &remap));
	ASSERT_EQ(hbo->ExtensionRemaps().Count(), 1u);
	EXPECT_EQ(Text(hbo->ExtensionRemaps()[0].m_From.View()), "png");
	EXPECT_EQ(Text(hbo->ExtensionRemaps()[0].m_To.View()), "dds");
	// Stripping is still off from above, so the png to dds remap is the only reason left.
	EXPECT_TRUE(hbo->NeedsProcessing());
}

TEST_F(ParticleConfigs, BytecodeCommandLinesAndTheirDelegates)
{
	m_World.AddTarget("A");
	ASSERT_TRUE(m_World.Start({}));
	COvenBakeConfig_Particle			*config = New<COvenBakeConfig_Particle>();
	COvenBakeConfig_ParticleCompiler	*compiler = New<COvenBakeConfig_ParticleCompiler>();
	ASSERT_TRUE(config != nullptr && compiler != nullptr);
	// Prepared again at once when the field is set; the other systems' stay.
	Set<CString>(*compiler, "BakeBytecodeCommandLine_Windows", "cl.exe");
	// The blanks and the tab around the line are trimmed when it is prepared, but the macros stay
	// as written until the command runs.
	Set<CString>(*compiler, "BakeBytecodeCommandLine_Linux", " \ttouch $(TargetPath).$(InputExt).$(BakeKey)  ");
	EXPECT_EQ(Text(compiler->BytecodeCommandLine().m_Text.View()), "touch $(TargetPath).$(InputExt).$(BakeKey)");
	// One bit for each macro the text names: 16 + 2 + 512 = 530 for the three used here.
	// Renumbering the macros changes this value.
	EXPECT_EQ(compiler->BytecodeCommandLine().m_UsedMacros, (1u << 4) | (1u << 1) | (1u << 9));
	EXPECT_EQ(Text(compiler->PreparedCommandLine(COvenBakeConfig_Base::System_Windows).m_Text.View()), "cl.exe");
	EXPECT_TRUE(compiler->PreparedCommandLine(COvenBakeConfig_Base::System_MacOsX).Empty());

	SParticleBackendEntry	entry;
	entry.m_Cookery = &m_World.Cookery();
	entry.m_Config = config;
	entry.m_Compiler = compiler;
	// The delegates are made once, yet the later changes of the command line take effect through
	// them: the line is read at the call, not when the delegate is made.
	const SBytecodeCompileDelegate	compile = ParticleBackends::CompileDelegate(entry);
	const SBytecodeKeyDelegate		key = ParticleBackends::KeyDelegate(entry);
	const CString	source(m_World.PackPath("stage.source").c_str()), object(m_World.PackPath("stage.obj").c_str());
	// What the touch line expands to: the object path for TargetPath, the extension of
	// stage.source for InputExt, and the key 42 passed to the call for BakeKey. The source itself
	// is never written, as the command uses just its name.
	const std::string	made = m_World.PackPath("stage.obj.source.42");
	CString			text;
	CMessageStream	messages;
	// Nothing runs until the host allows commands.
	EXPECT_FALSE(compile.m_Function(compile.m_Object, source, object, 42, text, messages));
	// Has to be checked before commands are allowed, since the next run creates this very file.
	EXPECT_FALSE(FileExists(made));
	m_World.Cookery().SetBakeCommandsAllowed(true);
	EXPECT_TRUE(compile.m_Function(compile.m_Object, source, object, 42, text, messages));
	EXPECT_TRUE(FileExists(made));
	Set<CString>(*compiler, "BakeBytecodeCommandLine_Linux", "false");
	// The command runs but exits with a failure, which the delegate passes on. The empty line
	// after it fails as well: having nothing to run does not count as a successful compile.
	EXPECT_FALSE(compile.m_Function(compile.m_Object, source, object, 42, text, messages));
	Set<CString>(*compiler, "BakeBytecodeCommandLine_Linux", "");
	EXPECT_FALSE(compile.m_Function(compile.m_Object, source, object, 42, text, messages));

	// The key: nothing of an empty line, the line's bytes otherwise.
	const auto	keyOf = [&](const SBytecodeKeyDelegate &delegate, const char *commandLine)
	{
		SBytecodeCacheTarget	target;
		target.m_KeyDelegate = delegate;
		target.m_CommandLine = CString(commandLine);
		BytecodeDiskCache::SKey	k;
		BytecodeDiskCache::MakeKey(target, CString("source text"), k);
		return std::string(k.m_Text);
	};
	const std::string	bare = keyOf(SBytecodeKeyDelegate(), "");
	// Relies on the Linux line having been left empty above; with a line set, the delegate would
	// add to the key.
	EXPECT_EQ(keyOf(key, ""), bare);
	Set<CString>(*compiler, "BakeBytecodeCommandLine_Linux", "bake $(InputPath)");
	EXPECT_NE(keyOf(key, ""), bare);
	// The delegate feeds the key the same bytes as a target carrying that text as its own command
	// line, so a changed line leads to another cache key.
	EXPECT_EQ(keyOf(key, ""), keyOf(SBytecodeKeyDelegate(), "bake $(InputPath)"));
}
