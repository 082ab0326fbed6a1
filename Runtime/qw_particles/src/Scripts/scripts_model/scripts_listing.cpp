// The golden listing of declared built-ins: a stable text form of the
// namespaces, symbols and overloads under chosen roots.
#include "ps_scripts_model.h"

#include "cp_type_library.h"

#include <algorithm>
#include <string_view>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace
		{
			// Writes the declared symbols of an environment as text lines: one per namespace, one
			// per function overload, one per other symbol. ListDeclarations picks the starting
			// registries, ListTree walks each of them depth first, and ListSymbol writes the lines
			// of one symbol. They append to the caller's array without clearing it, and a failed
			// append returns false with the earlier lines left in place. Child namespaces are
			// sorted by path, while symbols and overloads keep the order of their registry, so
			// reordering declarations changes the text.
			CString	FullName(const CCompilerSymbolRegistry &ns, const SCompilerSymbol &symbol)
			{
				CString	name;
				if (!ns.Path().Empty())
				{
					name += ns.Path().ToStringView();
					name += ".";
				}
				name += symbol.m_Name.ToStringView();
				return name;
			}

			bool	ListSymbol(const CCompilerTypeLibrary &library, const CCompilerSymbolRegistry &ns, const SCompilerSymbol &symbol, TArray<CString> &out)
			{
				const CString	full = FullName(ns, symbol);
				if (symbol.IsFunction())
				{
					for (u32 o = 0; o < symbol.m_Overloads.Count(); ++o)
					{
						// A function a.f with parameters of types T and U gives "function
						// a.f_T_U". The result type is not part of the line.
						if (out.PushBack(CString("function ") + LinkName(library, CStringView(), full.View(), symbol.m_Overloads[o])) == kInvalidIndex)
							return false;
					}
					return true;
				}
				// "rate" prints m_Kind and "access" prints m_Restrictions, so a constant made by
				// CDeclarer::IntConstant ends in "access 2".
				const CString	line = CString::Format("symbol %s %s rate %u access %u", full.Data(), library.TypeName(symbol.m_Type).Data(),
													   symbol.m_Kind, symbol.m_Restrictions);
				return out.PushBack(line) != kInvalidIndex;
			}

			// Children of one registry, by full name.
			bool	SortedChildren(const CCompilerSymbolRegistry &ns, TArray<const CCompilerSymbolRegistry*> &out)
			{
				out.Clear();
				for (u32 s = 0; s < ns.ChildIndexSlotCount(); ++s)
				{
					// Index slots can be empty, so the slot count is not the number of children.
					if (const CCompilerSymbolRegistry *child = ns.ChildAtIndexSlot(s))
					{
						if (out.PushBack(child) == kInvalidIndex)
							return false;
					}
				}
				// Slot order is not a stable order for a listing; comparing the path text makes
				// the result independent of it.
				std::sort(out.begin(), out.end(), [](const CCompilerSymbolRegistry *a, const CCompilerSymbolRegistry *b)
				{
					const CStringView	x = a->Path().ToStringView();
					const CStringView	y = b->Path().ToStringView();
					return std::string_view(x.Data(), x.Length()) < std::string_view(y.Data(), y.Length());
				});
				return true;
			}

			// Depth first over an explicit stack: namespace trees are shallow,
			// but a project may nest constants arbitrarily.
			bool	ListTree(const CCompilerTypeLibrary &library, const CCompilerSymbolRegistry &top, TArray<CString> &out)
			{
				TArray<const CCompilerSymbolRegistry*>	stack;
				TArray<const CCompilerSymbolRegistry*>	children;
				if (stack.PushBack(&top) == kInvalidIndex)
					return false;
				while (!stack.Empty())
				{
					const CCompilerSymbolRegistry	*ns = stack.Last();
					stack.PopBack();
					if (out.PushBack(CString("namespace ") + CString(ns->Path().ToStringView())) == kInvalidIndex)
						return false;
					for (u32 i = 0; i < ns->SymbolCount(); ++i)
					{
						// A name added twice leaves an unindexed record behind: the
						// indexed one is the symbol.
						const SCompilerSymbol	&symbol = ns->GetSymbol(i);
						if (ns->FindSymbol(symbol.m_Name) == i && !ListSymbol(library, *ns, symbol, out))
							return false;
					}
					if (!SortedChildren(*ns, children))
						return false;
					// Pushed in reverse because the stack pops the last entry first: children a,
					// b, c go in as c, b, a, so a and its whole subtree are listed before b.
					for (u32 c = children.Count(); c-- > 0; )
					{
						if (stack.PushBack(children[c]) == kInvalidIndex)
							return false;
					}
				}
				return true;
			}
		}

		bool	ListDeclarations(const SCompilerEnvironment &environment, TMemoryView<const CStringView> roots, TArray<CString> &outLines)
		{
			const CCompilerSymbolRegistry	*root = environment.m_RootRegistry.Get();
			const CCompilerTypeLibrary		*library = environment.m_TypeLibrary.Get();
			if (root == nullptr || library == nullptr)
				return false;
			// With no roots given, every child namespace of the root is listed, but not the
			// symbols held by the root itself.
			if (roots.Count() == 0)
			{
				TArray<const CCompilerSymbolRegistry*>	children;
				if (!SortedChildren(*root, children))
					return false;
				for (const CCompilerSymbolRegistry *child : children)
				{
					if (!ListTree(*library, *child, outLines))
						return false;
				}
				return true;
			}
			for (const CStringView &name : roots)
			{
				const CStringId	id(name);
				const u32		slot = root->FindSymbol(id);
				// A name may be both a symbol and a namespace; the symbol's lines then come first.
				// A name that is neither adds no line and is not an error.
				if (slot != kInvalidIndex && !ListSymbol(*library, *root, root->GetSymbol(slot), outLines))
					return false;
				const PCompilerSymbolRegistry	child = root->FindNamespace(id);
				if (child != nullptr && !ListTree(*library, *child, outLines))
					return false;
			}
			return true;
		}
	}
}
