// The constants namespace: static build tags, project constants and the
// active-tag mask.
#include "ps_scripts_constants.h"
#include "ps_global_constants.h"
#include "ps_build_tags.h"
#include "ps_particles.h"

#include "cp_ast_context.h"
#include "cp_ast_nodes_basic.h"
#include "kr_log.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace
		{
			constexpr char	kBuildTagsPrefix[] = "build.tags.";
			constexpr u32	kBuildTagsPrefixLength = sizeof(kBuildTagsPrefix) - 1;

			bool	SameText(CStringView a, CStringView b)
			{
				return a.Length() == b.Length() && (a.Length() == 0 || __builtin_memcmp(a.Data(), b.Data(), a.Length()) == 0);
			}

			// Symbols keep a pointer to their help text for the life of the
			// context, while the project's descriptions may change at any time:
			// the text is interned (interned strings live as long as the kernel).
			const char	*Help(const CString &text) { return text.Empty() ? nullptr : CStringId(text.View()).ToStringData(); }

			// The list's entries as int constants of a child namespace of
			// physics, created only for a non-empty list.
			// Called with GlobalConstants::Lock() held.
			bool	DeclareEntryList(CDeclarer &d, CCompilerSymbolRegistry &physics, const char *name, const char *help, u32 list)
			{
				const TMemoryView<const SGlobalConstant>	entries = GlobalConstants::List(list);
				if (entries.Empty())
					return true;
				CCompilerSymbolRegistry	*ns = d.CreateNamespace(physics, CStringView(name), help);
				if (ns == nullptr)
					return false;
				bool	ok = true;
				for (const SGlobalConstant &e : entries)
					ok &= d.IntConstant(*ns, e.m_Name.View(), e.m_Value, Help(e.m_DescriptionText));
				return ok;
			}

			// The namespace of a dotted build constant's last part, walking
			// from constants; null when one cannot be created.
			CCompilerSymbolRegistry	*ConstantNamespace(CDeclarer &d, CCompilerSymbolRegistry &constants, CStringView name, CStringView &outLast)
			{
				CCompilerSymbolRegistry	*ns = &constants;
				const char	*data = name.Data();
				u32			start = 0;
				for (u32 i = 0; i < name.Length(); ++i)
				{
					if (data[i] != '.')
						continue;
					ns = d.Namespace(*ns, CStringView(data + start, i - start), nullptr);
					if (ns == nullptr)
						return nullptr;
					start = i + 1;
				}
				outLast = CStringView(data + start, name.Length() - start);
				return ns;
			}

			// Names such as "a..b", ".a" or "a." have an empty part: no symbol
			// or namespace can be named so, and the entry is skipped.
			bool	HasEmptyPart(CStringView name)
			{
				if (name.Length() == 0)
					return true;
				const char	*data = name.Data();
				if (data[0] == '.' || data[name.Length() - 1] == '.')
					return true;
				for (u32 i = 1; i < name.Length(); ++i)
				{
					if (data[i] == '.' && data[i - 1] == '.')
						return true;
				}
				return false;
			}

		}

		bool	DeclareIntConstant(SCompilerEnvironment &environment, CCompilerSymbolRegistry &ns, CStringView name, u32 value, const char *help)
		{
			CDeclarer	d(environment);
			return d.IntConstant(ns, name, value, help);
		}

		bool	DeclareProjectConstants(SCompilerEnvironment &environment)
		{
			CDeclarer				d(environment);
			CCompilerSymbolRegistry	*root = d.Root();
			if (root == nullptr || root->FindNamespace(CStringId("constants")) != nullptr)
				return false;
			CCompilerSymbolRegistry	*constants = d.CreateNamespace(*root, "constants", "Contains all global project constants");
			CCompilerSymbolRegistry	*build = constants != nullptr ? d.CreateNamespace(*constants, "build", "Contains build constants") : nullptr;
			if (build == nullptr)
				return false;
			CCompilerSymbolRegistry	*physics = d.CreateNamespace(*constants, "physics", "Contains physics constants");
			if (physics == nullptr)
				return false;
			CCompilerSymbolRegistry	*tags = d.CreateNamespace(*build, "tags", "Contains build tags");
			if (tags == nullptr)
				return false;
			bool	ok = true;
			for (const SBuildTag &tag : BuildTags::All())
				ok &= d.IntConstant(*tags, CStringView(tag.m_Name, tag.m_NameLength), tag.m_ID, tag.m_DisplayName);
			SCompilerFunctionDecl	*mask = d.Function(*tags, "currentMask", "Returns an 32-bit bitmask of all active build tags", d.ValueType(BaseType_Int), 0);
			if (mask == nullptr)
				return false;
			SHooks	hooks;
			hooks.m_Build = &BuildCurrentMask;
			SetHooks(*mask, hooks);
			// The lists stay as they are while declared: a registration on
			// another thread waits, and then marks the symbols out of date.
			CCriticalSectionScope	scope(GlobalConstants::Lock());
			if (!DeclareEntryList(d, *physics, "surfaceTypes", "Contains physics surface types", GlobalConstants::List_SurfaceTypes))
				return false;
			if (!DeclareEntryList(d, *physics, "collisionFilters", "Contains physics collision filters", GlobalConstants::List_CollisionFilters))
				return false;
			for (const SGlobalConstant &e : GlobalConstants::All())
			{
				if (HasEmptyPart(e.m_Name.View()))
					continue;
				CStringView				last;
				CCompilerSymbolRegistry	*ns = ConstantNamespace(d, *constants, e.m_Name.View(), last);
				if (ns == nullptr)
					return false;
				ok &= d.IntConstant(*ns, last, e.m_Value, Help(e.m_DescriptionText));
			}
			return ok;
		}

		u32		CurrentBuildTagMask(TMemoryView<const CString> activeTags)
		{
			if (activeTags.Count() == 0)
				return 0;
			CCriticalSectionScope	scope(GlobalConstants::Lock());
			const TMemoryView<const SGlobalConstant>	constants = GlobalConstants::All();
			u32	mask = 0;
			for (const CString &tag : activeTags)
			{
				const CStringView	name = tag.View();
				const u32			row = BuildTags::Find(name.Data(), name.Length());
				bool				found = row != kInvalidIndex;
				if (found)
					mask |= 1u << (row % 32);
				for (u32 i = 0; i < constants.Count() && !found; ++i)
				{
					const CStringView	c = constants[i].m_Name.View();
					// A constant holding the invalid index names no tag.
					if (constants[i].m_Value != kInvalidIndex && c.Length() == kBuildTagsPrefixLength + name.Length() &&
						__builtin_memcmp(c.Data(), kBuildTagsPrefix, kBuildTagsPrefixLength) == 0 &&
						SameText(CStringView(c.Data() + kBuildTagsPrefixLength, name.Length()), name))
					{
						mask |= 1u << (constants[i].m_Value % 32);
						found = true;
					}
				}
				if (!found)
					CLog::Log(LogLevel_Warning, Particles::LogClass(),
							  "Build tag '%s' wasn't recognized in the list of static build tags or global build constants, it will be ignored.\n"
							  "Make sure custom tags are registered manually in CParticleManager or make sure the .qwproj is loaded", tag.Data());
			}
			return mask;
		}

		CCompilerASTNode	*BuildCurrentMask(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *,
											  CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const>, SCompilerASTSymbolDomains &)
		{
			if (context == nullptr)
				return nullptr;
			const s32	mask = s32(CurrentBuildTagMask(context->BuildTags()));
			return CCompilerASTNodeConstant<s32>::CreateScalar(context, location, mask);
		}
	}
}
