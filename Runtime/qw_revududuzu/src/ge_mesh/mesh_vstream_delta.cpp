// Delta filters over vertex streams: the forward filter stores differences to
// the previous vertex, the inverse one restores the running sum.
#include "ge_mesh_vstream.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// The first vertex stays as it is and anchors the chain. For u8, the values 10, 12, 9
		// encode to 10, 2, 253, and decoding adds 253 + 12, which wraps back to 9.
		template<typename T, bool _Decode>
		void	Filter(u8 *data, u32 stride, u32 count, u32 components)
		{
			// Also keeps count - 1 from wrapping when the stream is empty.
			if (count <= 1)
				return;
			const u64	bytes = u64(components) * sizeof(T);
			T			a[4], b[4];
			if (_Decode)
			{
				memcpy(a, data, bytes);		// the decoded previous element
				for (u32 i = 1; i < count; ++i)
				{
					u8	*e = data + u64(i) * stride;
					memcpy(b, e, bytes);
					for (u32 k = 0; k < components; ++k)
						a[k] = T(b[k] + a[k]);
					memcpy(e, a, bytes);
				}
			}
			else
			{
				// Runs backwards so that the previous vertex still holds its original value when
				// it is subtracted.
				for (u32 i = count - 1; i >= 1; --i)
				{
					u8	*e = data + u64(i) * stride;
					memcpy(a, e - stride, bytes);
					memcpy(b, e, bytes);
					for (u32 k = 0; k < components; ++k)
						b[k] = T(b[k] - a[k]);
					memcpy(e, b, bytes);
				}
			}
		}

		template<bool _Decode>
		void	FilterAll(CMeshVStream &vstream)
		{
			const SVertexDeclaration	&d = vstream.m_Descriptor;
			for (u32 s = 0; s < d.Count(); ++s)
			{
				u32	stride = 0, count = 0;
				u8	*data = vstream.StreamData(s, stride, count);
				if (data == nullptr)
					continue;
				const u32	code = d.Code(s);
				const u32	components = VertexStreamCode::ComponentCount(code);
				switch (VertexStreamCode::FormatType(code))
				{
				case 0: case 1:	Filter<u8, _Decode>(data, stride, count, components); break;
				case 2: case 3:	Filter<u16, _Decode>(data, stride, count, components); break;
				case 4: case 5:	Filter<u32, _Decode>(data, stride, count, components); break;
				// Float differences are rounded, so decoding may miss the original by small
				// errors. Integers come back exactly.
				case 7:			Filter<float, _Decode>(data, stride, count, components); break;
				default:		break;		// half floats are stored as they are
				}
			}
		}
	}

	// Neither call records that it ran, so each encode needs exactly one decode.
	void	CMeshVStream::DeltaEncode() { FilterAll<false>(*this); }
	void	CMeshVStream::DeltaDecode() { FilterAll<true>(*this); }
}
