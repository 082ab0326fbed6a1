/*
 * Checks the symbol registry and the type library by their lookups, slots, ids and formatted
 * texts. The registry tests follow symbols from insertion to lookup by name: stable addresses,
 * duplicate names, overloads, child namespaces, spelling suggestions, deep copies and a failed
 * allocation. The type library test registers types in a fixed order, since the ids it expects
 * depend on that order, and then uses those ids to format signatures.
 */
#include "cp_symbol_registry.h"
#include "cp_type_library.h"
#include "cp_ast_nodes_basic.h"

#include "qw_failing_alloc.h"

#include <gtest/gtest.h>

#include <string>

using namespace Flarewisp;

namespace
{
	// The type id is a bare number, as no type library takes part. `m_Size` keeps its default of
	// 0, which a test uses to tell this symbol from a later one of the same name.
	SCompilerSymbol	Constant(const char *name, bool restricted = false)
	{
		SCompilerSymbol	s;
		s.m_Name = CStringId(name);
		s.m_Kind = SCompilerSymbol::Kind_Constant;
		s.m_Type = 0x20000021u;
		s.m_Restricted = restricted ? 1 : 0;
		return s;
	}
}

TEST(SymbolRegistry, PagesNeverMoveAndTheFirstNameWins)
{
	PCompilerSymbolRegistry	reg = CCompilerSymbolRegistry::Create();
	EXPECT_EQ(reg->FindSymbol(CStringId("pi")), kInvalidIndex);		// empty: no index yet
	// Addresses are taken while the registry grows and compared once it is full: a reference from
	// `GetSymbol` has to outlive later additions, which one reallocating array would break.
	std::vector<const SCompilerSymbol*>	addresses;
	for (u32 i = 0; i < 129; ++i)
	{
		const std::string	name = "sym" + std::to_string(i);
		const u32			slot = reg->AddSymbol(Constant(name.c_str()));
		ASSERT_EQ(slot, i);
		addresses.push_back(&reg->GetSymbol(slot));
	}
	EXPECT_EQ(reg->PageCount(), 2u);									// the 129th starts a page
	for (u32 i = 0; i < 129; ++i)
	{
		const std::string	name = "sym" + std::to_string(i);
		const u32			slot = reg->FindSymbol(CStringId(name.c_str()));
		ASSERT_EQ(slot, i);
		EXPECT_EQ(&reg->GetSymbol(slot), addresses[i]);
	}

	// A second "sym3": appended, but the index keeps the first.
	SCompilerSymbol	again = Constant("sym3");
	again.m_Size = 99;
	// For a known name the result is the first symbol's slot, 3, although the new symbol was
	// appended as the 130th. The returned slot therefore need not hold the symbol just added.
	EXPECT_EQ(reg->AddSymbol(again), 3u);
	EXPECT_EQ(reg->SymbolCount(), 130u);
	EXPECT_EQ(reg->GetSymbol(reg->FindSymbol(CStringId("sym3"))).m_Size, 0u);
	// Unlike `AddSymbol`, this appends nothing when the name is already there.
	reg->AddSymbolIFN(again);
	EXPECT_EQ(reg->SymbolCount(), 130u);

	// The overload is attached by name and starts out blank, with -1 for the result type and the
	// binding word.
	SCompilerFunctionDecl	*overload = reg->AddFunctionOverload(again);
	ASSERT_NE(overload, nullptr);
	EXPECT_EQ(overload->m_ResultType, -1);
	EXPECT_EQ(overload->m_BindingWord, -1);
	EXPECT_EQ(overload->m_FlagByte, 1);
	EXPECT_EQ(reg->GetSymbol(3).m_Overloads.Count(), 1u);				// on the first symbol
	// Repeated calls with one name give a single function symbol with four overloads, not four
	// symbols.
	for (u32 i = 0; i < 4; ++i)
		ASSERT_NE(reg->AddSymbolByName(CStringView("sqrt"), "square root"), nullptr);
	const SCompilerSymbol	&sqrt = reg->GetSymbol(reg->FindSymbol(CStringId("sqrt")));
	EXPECT_TRUE(sqrt.IsFunction());
	EXPECT_EQ(sqrt.m_Overloads.Count(), 4u);
	// The top bit marks heap storage and the low bits hold the count, so the count must not be
	// read from this word unmasked.
	EXPECT_EQ(sqrt.m_Overloads.CountWord(), 0x80000004u);				// past two: on the heap
	EXPECT_STREQ(sqrt.m_Help, "square root");
}

TEST(SymbolRegistry, NamespacesAndSuggestions)
{
	PCompilerSymbolRegistry	root = CCompilerSymbolRegistry::Create();
	// An empty name is neither found nor created.
	EXPECT_EQ(root->FindNamespace(CStringId()), nullptr);
	EXPECT_EQ(root->FindOrCreateNamespace(CStringId(), CStringId(), nullptr), nullptr);
	// `CreateNamespace` makes a new child even when the name is taken; `FindOrCreateNamespace` is
	// the call that reuses one.
	PCompilerSymbolRegistry	a = root->CreateNamespace(CStringId("fast"), CStringId("fast"), "fast maths");
	PCompilerSymbolRegistry	b = root->CreateNamespace(CStringId("fast"), CStringId("fast2"), nullptr);
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	EXPECT_NE(a, b);													// two children of one name
	EXPECT_EQ(root->FindNamespace(CStringId("fast")), a);				// the first is found
	// The empty path passed here is ignored because the child exists: its path stays "fast", as
	// the next check shows.
	EXPECT_EQ(root->FindOrCreateNamespace(CStringId("fast"), CStringId(), nullptr), a);
	EXPECT_EQ(a->Path(), CStringId("fast"));
	PCompilerSymbolRegistry	deg = root->FindOrCreateNamespace(CStringId("degrees"), CStringId("degrees"), nullptr);
	EXPECT_EQ(root->FindNamespace(CStringId("degrees")), deg);

	root->AddSymbol(Constant("position"));
	root->AddSymbol(Constant("positron", true));						// restricted: never offered
	root->AddSymbol(Constant("velocity"));
	// Ranked by similarity, best first; both children named "fast" count.
	EXPECT_STREQ(root->SuggestNames(CStringView("positon"), 4, 0.5f).Str(), "position, velocity, fast, fast");
	// The threshold cuts the list before the count does: four names are allowed, but one is close
	// enough.
	EXPECT_STREQ(root->SuggestNames(CStringView("positon"), 4, 0.9f).Str(), "position");
	// Child namespaces are offered along with symbols; a count of 1 keeps the best match alone.
	EXPECT_STREQ(root->SuggestNames(CStringView("degree"), 1, 0.5f).Str(), "degrees");
	EXPECT_STREQ(root->SuggestNames(CStringView("zzzzzz"), 4, 0.5f).Str(), "");
	EXPECT_STREQ(root->SuggestNames(CStringView("velocty"), 0, 0.0f).Str(), "velocity");	// the best, above 0.05
	EXPECT_STREQ(root->SuggestNames(CStringView(""), 0, 0.0f).Str(), "");					// every similarity 0
}

TEST(SymbolRegistry, DeclarationsCopyDeeplyWithTheirDefaults)
{
	// A function with one overload, whose single stream parameter has a default value of 0.5:
	// three levels that the copy has to follow.
	SCompilerSymbol	fn;
	fn.m_Name = CStringId("lerp");
	SCompilerFunctionDecl	*d = fn.m_Overloads.Append();
	d->m_ResultType = 0x20000001;
	SCompilerParamDecl	*p = d->AddParam(0x20000001, SCompilerParamDecl::Flag_Stream);
	ASSERT_NE(p, nullptr);
	const float	half = 0.5f;
	p->m_DefaultValue = CCompilerASTNodeConstant<float>::Create(nullptr, SCompilerLocation(), 0x20000001u, 1, &half);
	ASSERT_NE(p->m_DefaultValue, nullptr);

	PCompilerSymbolRegistry	reg = CCompilerSymbolRegistry::Create();
	const u32	slot = reg->AddSymbol(fn);
	ASSERT_NE(slot, kInvalidIndex);
	// This points into the registry's copy, so a different node address with an equal value shows
	// that the default was cloned.
	const SCompilerParamDecl	&copied = reg->GetSymbol(slot).m_Overloads[0].m_Params[0];
	ASSERT_NE(copied.m_DefaultValue, nullptr);
	EXPECT_NE(copied.m_DefaultValue, p->m_DefaultValue);				// cloned, not shared
	EXPECT_EQ(static_cast<const CCompilerASTNodeConstant<float>*>(copied.m_DefaultValue)->Value(0), 0.5f);
	EXPECT_EQ(copied.m_Flags, u32(SCompilerParamDecl::Flag_Stream));

	// A full page: the next symbol needs memory that is not there.
	for (u32 i = 1; i < CCompilerSymbolRegistry::kPageSize; ++i)
		ASSERT_NE(reg->AddSymbol(Constant(("c" + std::to_string(i)).c_str())), kInvalidIndex);
	// Built before allocations start to fail, so that the failure hits `AddSymbol` and not the
	// making of the symbol.
	const SCompilerSymbol	late = Constant("late");
	{
		CScopedFailingAlloc	fail;
		EXPECT_EQ(reg->AddSymbol(late), kInvalidIndex);
	}
	// The failed addition left no trace: the count is unchanged, the name is not found, and the
	// same call later gets the slot it would have had, the first of the second page.
	EXPECT_EQ(reg->SymbolCount(), CCompilerSymbolRegistry::kPageSize);
	EXPECT_EQ(reg->FindSymbol(CStringId("late")), kInvalidIndex);
	EXPECT_EQ(reg->AddSymbol(late), CCompilerSymbolRegistry::kPageSize);
}

TEST(TypeLibrary, IdsEntriesAndSignatures)
{
	PCompilerTypeLibrary	lib = CCompilerTypeLibrary::Create();
	ASSERT_NE(lib, nullptr);
	// The low bits of an id are the entry index: void is 0 and auto is 1, so the types registered
	// below start at 2. "invalid_type" has all bits set and uses no entry.
	EXPECT_EQ(lib->FindTypeId(CStringView("void")), 0x40000000u);
	EXPECT_EQ(lib->FindTypeId(CStringView("auto")), 0x10000001u);
	EXPECT_EQ(lib->FindTypeId(CStringView("invalid_type")), 0xFFFFFFFFu);
	EXPECT_STREQ(lib->TypeName(0xFFFFFFFFu).Str(), "invalid_type");
	EXPECT_EQ(lib->TypeClass(0xFFFFFFFFu)->BaseType(), -1);
	EXPECT_STREQ(lib->TypeName(0x40000000u).Str(), "void");

	// A value type gets 0x20000000 plus its entry index, here 2.
	const u32	f = lib->RegisterType(CStringView("float"), CCompilerTypeClass::Create(BaseType_Float), nullptr);
	EXPECT_EQ(f, 0x20000002u);
	// A taken name is refused with the invalid id and uses no entry: float3 then takes 3 and
	// SceneCtx 4.
	EXPECT_EQ(lib->RegisterType(CStringView("float"), CCompilerTypeClass::Create(BaseType_Float), nullptr), 0xFFFFFFFFu);
	EXPECT_EQ(lib->FindTypeId(CStringView("float")), f);
	EXPECT_EQ(lib->TypeIdOfValueType(BaseType_Float), f);				// map index 32
	// The class was created from a base type alone; its size follows from that type, and its name
	// comes from the registration.
	EXPECT_EQ(lib->TypeClass(f)->Size(), 4u);
	EXPECT_STREQ(lib->TypeClass(f)->Name().Str(), "float");
	const u32	f3 = lib->RegisterType(CStringView("float3"), CCompilerTypeClass::Create(BaseType_Float3), nullptr);
	const u32	ctxType = lib->RegisterType(CStringView("SceneCtx"), CCompilerTypeClass::Create(-1), nullptr);
	EXPECT_EQ(ctxType, 4u);												// class types: the entry index
	EXPECT_EQ(lib->RegisterType(CStringView("Plain"), nullptr, nullptr), 5u);
	EXPECT_EQ(lib->TypeIdOfValueType(BaseType_Int), 0xFFFFFFFFu);
	for (u32 i = 0; i < 40; ++i)										// the name index grows
		ASSERT_NE(lib->RegisterType(CStringView(("T" + std::to_string(i)).c_str()), nullptr, nullptr), 0xFFFFFFFFu);
	// float3 was registered before the index grew, so finding it shows that old entries survive
	// the growth.
	EXPECT_EQ(lib->FindTypeId(CStringView("float3")), f3);

	SCompilerFunctionDecl	length;
	length.Init();
	length.m_ResultType = s32(f);
	length.AddParam(s32(f3), SCompilerParamDecl::Flag_Stream);
	// The result type is padded to eight columns, so "float" is followed by three spaces.
	// "SceneCtx" already fills all eight and still gets one space, as the last signature shows.
	EXPECT_STREQ(lib->FormatSignature(CStringView("length"), length).Str(), "float   length(stream float3)");
	length.AddParam(s32(f));
	EXPECT_STREQ(lib->FormatArgumentTypes(length.m_Params.View()).Str(), "stream float3, float");
	length.m_ResultType = s32(ctxType);
	EXPECT_STREQ(lib->FormatSignature(CStringView("f"), length).Str(), "SceneCtx f(stream float3, float)");

	PCompilerTypeClass	cls = CCompilerTypeClass::Create(-1);
	ASSERT_NE(cls->AddMethod(CStringView("sample"), 1, 2), nullptr);
	ASSERT_NE(cls->AddMethod(CStringView("sample"), 3, 4), nullptr);	// no merging by name
	EXPECT_EQ(cls->MemberFunctions().Count(), 2u);
	PCompilerTypeClass	next = CCompilerTypeClass::Create(-1);
	next->AddMethod(CStringView("sampleGradient"), 0, 0);
	// Suggestions follow the chain of classes: `cls` itself has only "sample", and the closer name
	// is found in `next`.
	cls->SetNextClass(next);
	EXPECT_STREQ(cls->SuggestMemberFunctions(CStringView("sampleGradiant"), 1, 0.5f).Str(), "sampleGradient");
}
