// The "shape." functions: parametric coordinates built from plain values and
// taken apart again, without any sampler. Each call runs the shape kind's own
// encoding once over the whole batch.
#include "ps_samplers_shape.h"
#include "ps_scripts_cpu.h"

#include "ge_shape_box.h"
#include "ge_shape_capsule.h"
#include "ge_shape_cone.h"
#include "ge_shape_cylinder.h"
#include "ge_shape_mesh.h"
#include "ge_shape_sphere.h"

#include <cstring>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				typedef TStridedMemoryView<CFloat3>	COut;

				// The count every view of the call can serve: a varying input
				// shorter than the result limits it (a uniform input, stride 0,
				// serves any count).
				template<typename T>
				u32		Served(u32 n, const TStridedMemoryView<T> &in)
				{
					if (in.Stride() == 0)
						return in.Data() != nullptr ? n : 0;
					return in.Count() < n ? in.Count() : n;
				}

				// The result as the encodings want it: a stride-0 result is one
				// packed element (never `count` elements over one slot).
				template<typename... _In>
				COut	Result(const COut &out, const _In &...inputs)
				{
					if (out.Data() == nullptr)
						return COut();
					u32	n = out.Stride() == 0 ? (out.Count() != 0 ? 1u : 0u) : out.Count();
					((n = Served(n, inputs)), ...);
					return COut(out.Data(), n, out.Stride() == 0 ? u32(sizeof(CFloat3)) : out.Stride());
				}

				typedef TStridedMemoryView<const s32>		CInts;
				typedef TStridedMemoryView<const float>		CFloats;
				typedef TStridedMemoryView<const CFloat2>	CFloat2s;
				typedef TStridedMemoryView<const CFloat3>	CFloat3s;

				void	FnBuildBox(const COut &out, const CInts &faces, const CFloat2s &uvs)
				{
					// The box encoding is that of the unit box whatever box reads it.
					CShapeDescriptor_Box::BuildPCoordsBox(Result(out, faces, uvs), faces, uvs);
				}
				void	FnBuildBoxRegular(const COut &out, const CInts &indices, const CInts &counts) { CShapeDescriptor_Box::BuildPCoordsBoxRegular(Result(out, indices, counts), indices, counts); }
				void	FnBuildSphere(const COut &out, const CFloat2s &angles, const CFloats &radii) { CShapeDescriptor_Sphere::BuildPCoords(Result(out, angles, radii), angles, radii); }
				void	FnBuildSphereRegular(const COut &out, const CInts &indices, const CInts &counts) { CShapeDescriptor_Sphere::BuildPCoordsRegular(Result(out, indices, counts), indices, counts); }
				void	FnBuildCylinder(const COut &out, const CFloats &heights, const CFloats &angles, const CFloats &radii)
				{
					CShapeDescriptor_Cylinder::BuildPCoords(Result(out, heights, angles, radii), heights, angles, radii);
				}
				void	FnBuildCylinderRegular(const COut &out, const CInts &indices, const CInts &counts) { CShapeDescriptor_Cylinder::BuildPCoordsRegular(Result(out, indices, counts), indices, counts); }
				void	FnBuildCapsule(const COut &out, const CFloats &heights, const CFloats &angles, const CFloats &radii)
				{
					// The capsule encoding depends on the capsule's proportions:
					// scripts get the one of a fixed capsule, whichever reads them.
					const CShapeDescriptor_Capsule	capsule(1.0f, 1.0f, 0.0f);
					capsule.BuildPCoords(Result(out, heights, angles, radii), heights, angles, radii);
				}
				void	FnBuildCone2(const COut &out, const CFloats &heights, const CFloats &angles) { CShapeDescriptor_Cone::BuildPCoords(Result(out, heights, angles), heights, angles); }
				void	FnBuildCone3(const COut &out, const CFloats &heights, const CFloats &angles, const CFloats &radii)
				{
					CShapeDescriptor_Cone::BuildPCoords(Result(out, heights, angles, radii), heights, angles, radii);
				}
				void	FnBuildConeRegular(const COut &out, const CInts &indices, const CInts &counts) { CShapeDescriptor_Cone::BuildPCoordsRegular(Result(out, indices, counts), indices, counts); }
				void	FnBuildMesh(const COut &out, const CInts &ids, const CFloat3s &coords) { CShapeDescriptor_Mesh::BuildPCoords(Result(out, ids, coords), ids, coords); }

				void	FnDisassembleBoxSurface(const COut &out, const CFloat3s &pcoords)
				{
					const COut	r = Result(out, pcoords);
					// The box gives (face, u, v) in place; scripts read the UV in
					// x y and the face id's bits in z. (Each input element is read
					// before its own result is written, so a result over its own
					// input is fine.)
					static_assert(sizeof(SBoxFaceUV) == sizeof(CFloat3), "a face record fills one result element");
					const TStridedMemoryView<SBoxFaceUV>	faces(reinterpret_cast<SBoxFaceUV*>(r.Data()), r.Count(), r.Stride());
					CShapeDescriptor_Box::DisassemblePCoordsBoxSurface(faces, pcoords);
					for (u32 i = 0; i < r.Count(); ++i)
					{
						const SBoxFaceUV	face = faces[i];
						float	z;
						memcpy(&z, &face.m_FaceId, sizeof(z));
						r[i] = CFloat3(face.m_U, face.m_V, z);
					}
				}
				void	FnDisassembleSphere(const COut &out, const CFloat3s &pcoords) { CShapeDescriptor_Sphere::DisassemblePCoords(Result(out, pcoords), pcoords); }
				void	FnDisassembleCylinder(const COut &out, const CFloat3s &pcoords) { CShapeDescriptor_Cylinder::DisassemblePCoords(Result(out, pcoords), pcoords); }
				void	FnDisassembleCapsule(const COut &out, const CFloat3s &pcoords) { CShapeDescriptor_Capsule::DisassemblePCoords(Result(out, pcoords), pcoords); }
				void	FnDisassembleCone(const COut &out, const CFloat3s &pcoords) { CShapeDescriptor_Cone::DisassemblePCoords(Result(out, pcoords), pcoords); }
			}

			void	AppendShapeGlobalFunctions(SFunctionEntry *out, u32 &n)
			{
				out[n++] = { "", "shape.buildPCoordsBox_int_float2", Bind(&FnBuildBox) };
				out[n++] = { "", "shape.buildPCoordsBoxRegular_int_int", Bind(&FnBuildBoxRegular) };
				out[n++] = { "", "shape.buildPCoordsSphere_float2_float", Bind(&FnBuildSphere) };
				out[n++] = { "", "shape.buildPCoordsSphereRegular_int_int", Bind(&FnBuildSphereRegular) };
				out[n++] = { "", "shape.buildPCoordsCylinder_float_float_float", Bind(&FnBuildCylinder) };
				out[n++] = { "", "shape.buildPCoordsCylinderRegular_int_int", Bind(&FnBuildCylinderRegular) };
				out[n++] = { "", "shape.buildPCoordsCapsule_float_float_float", Bind(&FnBuildCapsule) };
				out[n++] = { "", "shape.buildPCoordsCone_float_float", Bind(&FnBuildCone2) };
				out[n++] = { "", "shape.buildPCoordsCone_float_float_float", Bind(&FnBuildCone3) };
				out[n++] = { "", "shape.buildPCoordsConeRegular_int_int", Bind(&FnBuildConeRegular) };
				out[n++] = { "", "shape.buildPCoordsMesh_int_float3", Bind(&FnBuildMesh) };
				out[n++] = { "", "shape.disassemblePCoordsBoxSurface_int3", Bind(&FnDisassembleBoxSurface) };
				out[n++] = { "", "shape.disassemblePCoordsSphere_int3", Bind(&FnDisassembleSphere) };
				out[n++] = { "", "shape.disassemblePCoordsCylinder_int3", Bind(&FnDisassembleCylinder) };
				out[n++] = { "", "shape.disassemblePCoordsCapsule_int3", Bind(&FnDisassembleCapsule) };
				out[n++] = { "", "shape.disassemblePCoordsCone_int3", Bind(&FnDisassembleCone) };
			}
		}
	}
}
