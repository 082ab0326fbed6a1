/*
 * Builds an MD5 per layer input pin by climbing from the layer outward through the templates
 * around it. DigestLayerInputs picks the pins, and _DigestPin carries a set of pin names from
 * level to level: a name moves outward when its pin is exported to the parent or when the nodes
 * feeding it include a template export. Each level adds pin defaults and the content hashes of
 * connected nodes, in a fixed walk order, because MD5 depends on the order of its input. The climb
 * ends when no name is left or the scope path runs out.
 */
#include "nodegraph_event_frontend_digest.h"

#include "ps_nodegraph_frontend_order.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_template_export.h"

#include "kr_checksum.h"

#include <string.h>

namespace Flarewisp
{
namespace Nodegraph
{
	namespace
	{
		// The default of an unconnected pin, when it has one that is not zero.
		void	_FeedDefault(CMD5 &md5, const CParticleNodePinIn &pin)
		{
			const EDataType			type = pin.Type();
			const SDataTypeInfo		&info = DataTypeInfo(type);
			u8	bytes[16] = {};
			u32	size = 0;
			if (info.m_ScalarType == DataType_Float || type == DataType_Orientation)
			{
				memcpy(bytes, &pin.m_ValueF, 16);
				size = 16;
			}
			else if (info.m_ScalarType == DataType_Int)
			{
				memcpy(bytes, &pin.m_ValueI, 16);
				size = 16;
			}
			else if (info.m_ScalarType == DataType_Bool)
			{
				// Booleans are written as 0 or 1 so that the digest depends only on their truth
				// value.
				for (u32 k = 0; k < 4; ++k)
					bytes[k] = pin.m_ValueB[k] ? 1 : 0;
				size = 4;
			}
			else if ((info.m_Flags & DataTypeFlag_SamplerData) != 0)
			{
				if (!pin.m_ValueD.Empty())
					md5.Update(pin.m_ValueD.Data(), pin.m_ValueD.Length());
				return;
			}
			// One non-zero byte feeds the whole value: an integer default of (0, 5, 0, 0) adds all
			// 16 bytes, whereas (0, 0, 0, 0) adds nothing.
			for (u32 k = 0; k < size; ++k)
			{
				if (bytes[k] != 0)
				{
					md5.Update(bytes, size);
					return;
				}
			}
		}

		// A name carried to the next level once, however many pins carry it.
		bool	_Carry(TArray<CString> &names, const CString &name)
		{
			// A name already in the list counts as success; false means only that the push failed.
			for (const CString &n : names)
			{
				if (n.View() == name.View())
					return true;
			}
			return names.PushBack(name) != kInvalidIndex;
		}

		// A pin left unconnected whose export computes its default inside the
		// layer's graph: nothing from outside reaches it.
		bool	_FedFromInside(const CParticleNodePinIn &pin)
		{
			if (pin.IsLinked())
				return false;
			const CParticleNodeTemplateExport	*e = pin.BoundExport();
			const CParticleNodePinIn			*first = e != nullptr ? e->InputPin(0) : nullptr;
			return first != nullptr && first->IsLinked();
		}

		bool	_DigestPin(const CParticleNodePinIn &pin, TMemoryView<const CBaseObject* const> scopePath, SPinInputDigest &out)
		{
			CMD5	md5;
			md5.Init();
			TArray<CString>			names, carried;
			TArray<CParticleNode*>	upstream;
			CNodeList				ordered;
			if (!_Carry(names, pin.SelfName()))
				return false;
			// For example, an unlinked layer pin "Color" that is exported carries "Color" to level
			// 1, where the template's own "Color" pin adds its default or the hashes of what is
			// wired into it.
			for (u32 level = 0; level < scopePath.Count() && !names.Empty(); ++level)
			{
				// The scope path holds the nodes of the effect's graphs, which the
				// walk only reads (hashes aside, which are caches).
				CParticleNode	*node = const_cast<CParticleNode*>(HBO::Cast<CParticleNode>(scopePath[level]));
				if (node == nullptr)
					break;
				upstream.Clear();
				carried.Clear();
				for (const CString &name : names)
				{
					for (u32 i = 0; i < node->InputPinCount(); ++i)
					{
						const CParticleNodePinIn	*in = node->InputPin(i);
						if (in == nullptr || in->SelfName().View() != name.View())
							continue;
						if (!in->IsLinked())
						{
							// An exported pin does both: its name goes outward and its local
							// default still enters the digest.
							if (in->ExportInParent() && !_Carry(carried, name))
								return false;
							_FeedDefault(md5, *in);
							continue;
						}
						for (u32 c = 0; c < in->ConnectedCount(); ++c)
						{
							const CParticleNodePinOut	*peer = in->ConnectedPin(c);
							CParticleNode				*owner = peer != nullptr ? peer->Owner() : nullptr;
							if (owner == nullptr)
								continue;
							// The owner is listed once for the upstream walk, but its hash is
							// added for every connection, so a second wire from the same node
							// changes the digest.
							if (!upstream.Contains(owner) && upstream.PushBack(owner) == kInvalidIndex)
								return false;
							md5.Update(owner->GetHash(), kHashSize);
						}
					}
				}
				if (!upstream.Empty())
				{
					if (!SortUpstream(TMemoryView<CParticleNode* const>(upstream.Data(), upstream.Count()), ordered))
						return false;
					for (const CParticleNode *n : ordered)
					{
						// An export node stands for a pin of the enclosing template, so its
						// exported name is what the next level looks up.
						if (const CParticleNodeTemplateExport *e = HBO::Cast<CParticleNodeTemplateExport>(n))
						{
							if (!_Carry(carried, e->m_ExportedName))
								return false;
							continue;
						}
						for (u32 i = 0; i < n->InputPinCount(); ++i)
						{
							const CParticleNodePinIn	*in = n->InputPin(i);
							if (in != nullptr && in->ExportInParent() && !in->IsLinked() && !_Carry(carried, in->SelfName()))
								return false;
						}
					}
				}
				// The moved-from list is cleared at the start of the next level before it is used
				// again.
				names = static_cast<TArray<CString>&&>(carried);
			}
			SDigest128	digest;
			md5.Finalize(digest);
			memcpy(out.m_Digest, digest.m_Bytes, sizeof(out.m_Digest));
			return true;
		}
	}

	bool	DigestLayerInputs(const CParticleNodeLayer &layer, TMemoryView<const CBaseObject* const> scopePath, TArray<SPinInputDigest> &out)
	{
		for (u32 i = 0; i < layer.InputPinCount(); ++i)
		{
			const CParticleNodePinIn	*pin = layer.InputPin(i);
			if (pin == nullptr || pin->Type() == DataType_Event || _FedFromInside(*pin))
				continue;
			// The entry is appended before its digest is known, so after a false return the last
			// entry may be incomplete and the output must not be used.
			const u32	d = out.PushBack(SPinInputDigest());
			if (d == kInvalidIndex)
				return false;
			out[d].m_NameId = CStringId(pin->SelfName());
			out[d].m_Type = pin->Type();
			if (!_DigestPin(*pin, scopePath, out[d]))
				return false;
		}
		return true;
	}
}
}
