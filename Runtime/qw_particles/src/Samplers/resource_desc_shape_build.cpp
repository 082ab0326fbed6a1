// The Shape resource descriptor: building the shape of its fields, loading
// and following its mesh, choosing the sub-meshes and preparing their
// density tables.
#include "ps_samplers_shape.h"
#include "ps_particles.h"

#include "hbo_context.h"

#include "eu_probability_function.h"
#include "ge_mesh_resource.h"
#include "ge_shape_box.h"
#include "ge_shape_capsule.h"
#include "ge_shape_cone.h"
#include "ge_shape_cylinder.h"
#include "ge_shape_ellipsoid.h"
#include "ge_shape_mesh.h"
#include "ge_shape_mesh_collection.h"
#include "ge_shape_sphere.h"
#include "kr_assert.h"
#include "kr_log.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace
	{
		// A size vector authored in "RightHand_Y_Up", in the global frame.
		CFloat3	ToGlobal(const CFloat3 &v)
		{
			return CCoordinateFrame::TransposeVector(ECoordinateFrame(0), CCoordinateFrame::GlobalFrame(), v, true);
		}

		// The collection's weighting of a SubMeshWeight value.
		u32		CollectionWeightMode(u32 subMeshWeight)
		{
			switch (subMeshWeight)
			{
			case CResourceDescriptor_Shape::Weight_None:	return CShapeDescriptor_MeshCollection::WeightMode_None;
			case CResourceDescriptor_Shape::Weight_Volume:	return CShapeDescriptor_MeshCollection::WeightMode_Volume;
			case CResourceDescriptor_Shape::Weight_Surface:	return CShapeDescriptor_MeshCollection::WeightMode_Surface;
			// A value outside the three known modes counts as no weighting, so the collection is
			// still built.
			default:										return CShapeDescriptor_MeshCollection::WeightMode_None;
			}
		}
	}

	// Only SubMesh_Single names one sub-mesh; the other modes answer kInvalidIndex. The index is
	// returned as authored, without the clamping _GetAndPrepareMeshes applies, so it can exceed
	// the mesh's sub-mesh count.
	u32		CResourceDescriptor_Shape::_SelectedSubMeshIndex() const
	{
		return m_SubMeshMode == SubMesh_Single ? m_SubMeshIndex : kInvalidIndex;
	}

	// The LOD counts in each mode but SubMesh_All, the same choice _GetAndPrepareMeshes makes when
	// it asks for batches.
	u32		CResourceDescriptor_Shape::_SelectedLODLevel() const
	{
		return m_SubMeshMode != SubMesh_All ? m_SubMeshLODLevel : kInvalidIndex;
	}

	//----------------------------------------------------------------------------

	bool	CResourceDescriptor_Shape::_GetAndPrepareMeshes(TArray<PMeshNew> &outMeshes)
	{
		outMeshes.Clear();
		const CResourceMesh	*resource = m_Mesh.Get();
		// Having no mesh is not a failure: the caller gets true with an empty list and builds a
		// mesh shape around a null mesh. False is kept for a LOD without batches and for failed
		// allocations.
		if (resource == nullptr || resource->Empty())
			return true;
		TMemoryView<const PResourceMeshBatch>	view = resource->BatchesOfSubMesh(m_SubMeshMode == SubMesh_All ? kInvalidIndex : m_SubMeshLODLevel);
		if (view.Empty())
			return false;
		if (m_SubMeshMode == SubMesh_Single)
		{
			// The empty view has already returned, so count - 1 cannot wrap. With 3 sub-meshes, an
			// index of 5 is logged and clamped to 2, and the view narrows to that one batch.
			const u32	count = view.Count();
			if (m_SubMeshIndex >= count)
				CLog::Log(LogLevel_Error, Particles::LogClass(), "shape descriptor: Invalid submesh index %d, mesh only has %d submeshes. Clamping to %d",
						  s32(m_SubMeshIndex), s32(count), s32(count - 1));
			const u32	index = m_SubMeshIndex < count ? m_SubMeshIndex : count - 1;
			view = TMemoryView<const PResourceMeshBatch>(view.Data() + index, 1);
		}
		if (!outMeshes.Resize(view.Count()))
			return false;
		const bool	weighted = m_MeshSamplingMode == Sampling_Weighted;
		// One table pair per mesh, at the same index. Going from 5 meshes to 2 detaches the live
		// shape, frees the surplus tables, then shrinks the array; growing just adds empty entries
		// that the loop below fills. Other sampling modes leave the array as it is.
		if (weighted && view.Count() != m_DensitySamplers.Count())
		{
			if (view.Count() < m_DensitySamplers.Count())
			{
				// The shape still points at the tables about to go.
				_DetachDensityTables();
				_FreeDensitySamplers(view.Count());
			}
			if (!m_DensitySamplers.Resize(view.Count()))
			{
				// The list already has its full size but holds no meshes yet, so it is emptied
				// before reporting failure.
				outMeshes.Clear();
				return false;
			}
		}
		for (u32 i = 0; i < view.Count(); ++i)
		{
			const CResourceMeshBatch	*batch = view[i].Get();
			// A missing batch keeps its slot as a null mesh, so index i still pairs this mesh with
			// m_DensitySamplers[i].
			outMeshes[i] = batch != nullptr ? batch->m_Mesh : PMeshNew();
			QW_ASSERT(outMeshes[i] != nullptr);
			if (outMeshes[i] == nullptr || !weighted)
				continue;
			SMeshDensitySamplers	&tables = m_DensitySamplers[i];
			// Refilled in place: shapes built earlier see the new weights.
			if (tables.m_SurfaceDensity == nullptr)
				tables.m_SurfaceDensity = Mem::New<CProbabilityFunction1D_O1>();
			// A table that could not be allocated is skipped and stays null; the rest of the
			// preparation goes on. The colour stream and channel shape the surface table, while
			// the volume table is built without them.
			if (tables.m_SurfaceDensity != nullptr)
				outMeshes[i]->BuildSurfaceDensitySampler(m_DensityColorStream, m_DensityChannel, *tables.m_SurfaceDensity, 0);
			if (tables.m_VolumeDensity == nullptr)
				tables.m_VolumeDensity = Mem::New<CProbabilityFunction1D_O1>();
			if (tables.m_VolumeDensity != nullptr)
				outMeshes[i]->BuildVolumeDensitySampler(*tables.m_VolumeDensity);
		}
		return true;
	}

	// Builds a new shape from the current fields and the mesh already held. It neither loads nor
	// broadcasts nor stores the result; AllocNewDescriptor adds the first two. Null means failure.
	TRefPtr<CShapeDescriptor>	CResourceDescriptor_Shape::_AllocNewDescriptorImpl()
	{
		QW_PROFILE_SCOPE("_AllocNewDescriptorImpl");
		TRefPtr<CShapeDescriptor>	shape;
		switch (m_ShapeType)
		{
		case ShapeType_Box:
			// Vector fields stay in their authored frame and are converted on the way into a
			// shape. The edit handlers must convert the same way, or an edited shape would differ
			// from a rebuilt one.
			shape = Mem::New<CShapeDescriptor_Box>(ToGlobal(m_BoxDimensions));
			break;
		case ShapeType_Sphere:
			shape = Mem::New<CShapeDescriptor_Sphere>(m_Radius, m_InnerRadius);
			break;
		case ShapeType_Ellipsoid:
			shape = Mem::New<CShapeDescriptor_Ellipsoid>(ToGlobal(m_NonUniformScale), m_Radius, m_InnerRadius, m_Hemisphere ? 0.5f : 1.0f);
			break;
		case ShapeType_Cylinder:
			shape = Mem::New<CShapeDescriptor_Cylinder>(m_Radius, m_Height, m_InnerRadius);
			break;
		case ShapeType_Capsule:
			shape = Mem::New<CShapeDescriptor_Capsule>(m_Radius, m_Height, m_InnerRadius);
			break;
		case ShapeType_Cone:
			shape = Mem::New<CShapeDescriptor_Cone>(m_Radius, m_Height);
			break;
		case ShapeType_Mesh:
		{
			TArray<PMeshNew>	meshes;
			if (!_GetAndPrepareMeshes(meshes))
				return nullptr;
			const CFloat3	scale = ToGlobal(m_MeshScale);
			const bool		weighted = m_MeshSamplingMode == Sampling_Weighted;
			// Accepts an index past the end of the list: newMeshShape(0) on an empty list gives a
			// shape with a null mesh. The density tables remain owned by m_DensitySamplers'
			// entries and are passed on only in weighted mode.
			auto	newMeshShape = [&](u32 i) -> TRefPtr<CShapeDescriptor_Mesh>
			{
				CMeshNew	*mesh = i < meshes.Count() ? meshes[i].Get() : nullptr;
				TRefPtr<CShapeDescriptor_Mesh>	m = Mem::New<CShapeDescriptor_Mesh>(mesh, scale, m_MeshSamplingMode, m_DefaultUvStream, m_DefaultColorStream);
				if (m == nullptr)
					return m;
				m->m_DebugName = m_MeshResource;
				if (mesh != nullptr && weighted && i < m_DensitySamplers.Count())
					m->SetSamplingStructs(m_DensitySamplers[i].m_SurfaceDensity, m_DensitySamplers[i].m_VolumeDensity);
				else
					m->SetSamplingStructs(nullptr, nullptr);
				return m;
			};
			// The number of meshes picks the class, so a ShapeType_Mesh field can produce either a
			// mesh or a mesh collection. Code that patches the live shape has to test for both.
			if (meshes.Count() <= 1)
			{
				shape = newMeshShape(0);
				break;
			}
			TRefPtr<CShapeDescriptor_MeshCollection>	collection = Mem::New<CShapeDescriptor_MeshCollection>();
			if (collection == nullptr)
				break;
			collection->Reserve(meshes.Count());
			collection->SetWeightMode(CollectionWeightMode(m_SubMeshWeight));
			for (u32 i = 0; i < meshes.Count(); ++i)
			{
				// A member that fails to allocate is left out, so the collection can hold fewer
				// shapes than there are meshes.
				TRefPtr<CShapeDescriptor_Mesh>	member = newMeshShape(i);
				if (member != nullptr)
					collection->AddShape(member.Get());		// refused beyond the collection's capacity
			}
			collection->Finalize();
			shape = collection;
			break;
		}
		default:
			CLog::Log(LogLevel_Error, Particles::LogClass(), "failed creating shape type=%d", m_ShapeType);
			return nullptr;
		}
		// Failed allocations from the cases above, the collection included, end up here and are
		// logged once.
		if (shape == nullptr)
		{
			CLog::Log(LogLevel_Error, Particles::LogClass(), "failed creating shape type=%d", m_ShapeType);
			return nullptr;
		}
		// The transform goes on the outer shape; members of a collection are not given one here.
		for (u32 r = 0; r < 4; ++r)
			shape->m_LocalTransform[r] = m_Transforms[r];
		return shape;
	}

	//----------------------------------------------------------------------------

	bool	CResourceDescriptor_Shape::_LoadMesh(bool forceReload)
	{
		// A held mesh is kept even if m_MeshResource has changed since, so callers reacting to an
		// edit or a reload pass true.
		if (m_Mesh.Get() != nullptr && !forceReload)
			return true;
		// Done while m_Mesh still refers to the resource that was subscribed to.
		_UnsubscribeMesh();
		if (m_MeshResource.Empty())
		{
			m_Mesh.Clear();
			return false;
		}
		CResourceManager	*manager = Context() != nullptr ? Context()->ResourceManager() : nullptr;
		TResourcePtr<CResourceMesh>	loaded = [&]()
		{
			// Whatever the loader reports reaches the log when the stream goes.
			CMessageStream	messages(CMessageStream::Option_LogOnDestruction);
			if (manager == nullptr)
				return TResourcePtr<CResourceMesh>();
			return manager->Load<CResourceMesh>(m_MeshResource, false, SResourceLoadControl(false, true), messages);
		}();
		// The new handle first: a cached resource stays loaded across the exchange.
		m_Mesh = static_cast<TResourcePtr<CResourceMesh>&&>(loaded);
		// After a failed load m_Mesh is null and nothing is subscribed, so the next
		// _LoadMesh(false) tries again.
		if (m_Mesh.Get() == nullptr)
			return false;
		_SubscribeMesh();
		return true;
	}

	void	CResourceDescriptor_Shape::_OnResourceReloaded(CResourceMesh *resource)
	{
		QW_ASSERT(resource == nullptr || m_Mesh.Get() == resource);
		// Forced, because m_Mesh is normally set here and would end the load early. The Impl
		// variant is used so that the broadcast comes last, once the new shape and sampler
		// descriptor are in place.
		_LoadMesh(true);
		m_Shape = _AllocNewDescriptorImpl();
		_CreateOrUpdateSamplerDescriptor(true);
		_NotifyModified();
		if (!m_OnShapeRebuilt.Empty())
			_BroadcastShapeRebuilt();
	}

	TRefPtr<CShapeDescriptor>	CResourceDescriptor_Shape::AllocNewDescriptor()
	{
		// The result is ignored: without a mesh, the shape is still built around a null one.
		if (m_ShapeType == ShapeType_Mesh)
			_LoadMesh(false);
		TRefPtr<CShapeDescriptor>	shape = _AllocNewDescriptorImpl();
		// Before the caller stores it: subscribers still see the previous shape.
		if (!m_OnShapeRebuilt.Empty())
			_BroadcastShapeRebuilt();
		return shape;
	}

	bool	CResourceDescriptor_Shape::_RebuildShape()
	{
		// AllocNewDescriptor has already broadcast by the time it returns, so no broadcast follows
		// here.
		m_Shape = AllocNewDescriptor();
		_CreateOrUpdateSamplerDescriptor(true);
		_NotifyModified();
		return true;
	}

	bool	CResourceDescriptor_Shape::_OnMeshModified()
	{
		// Three cases: no shape yet, where one is built if the type is Mesh; a live mesh or
		// collection, which is reloaded and then patched or replaced; any other live shape, which
		// goes straight to the broadcast.
		if (m_Shape == nullptr)
		{
			if (m_ShapeType == ShapeType_Mesh)
			{
				m_Shape = AllocNewDescriptor();
				_CreateOrUpdateSamplerDescriptor(true);
				_NotifyModified();
			}
		}
		else if (m_Shape->ShapeType() == ShapeType_Mesh || m_Shape->ShapeType() == ShapeType_MeshCollection)
		{
			_LoadMesh(true);
			TArray<PMeshNew>	meshes;
			// Leaves before the descriptor update, the notification and the broadcast; m_Shape
			// stays the same object.
			if (!_GetAndPrepareMeshes(meshes))
				return false;
			// Patching keeps the shape object, so holders of its pointer see the new mesh. A
			// collection is replaced even when one mesh remains, and a single mesh shape is
			// replaced once there are several.
			if (m_Shape->ShapeType() == ShapeType_Mesh && meshes.Count() <= 1)
			{
				// In place: the sampling mode and the scale stay until the shape is rebuilt.
				CShapeDescriptor_Mesh	*shape = static_cast<CShapeDescriptor_Mesh*>(m_Shape.Get());
				CMeshNew				*mesh = meshes.Empty() ? nullptr : meshes[0].Get();
				shape->SetMesh(mesh, nullptr);
				shape->SetDefaultStreams(m_DefaultUvStream, m_DefaultColorStream);
				shape->m_DebugName = m_MeshResource;
				if (mesh != nullptr && m_MeshSamplingMode == Sampling_Weighted && !m_DensitySamplers.Empty())
					shape->SetSamplingStructs(m_DensitySamplers[0].m_SurfaceDensity, m_DensitySamplers[0].m_VolumeDensity);
				else
					shape->SetSamplingStructs(nullptr, nullptr);
			}
			else
				m_Shape = AllocNewDescriptor();
			_CreateOrUpdateSamplerDescriptor(true);
			_NotifyModified();
		}
		// Sent after the new state is stored. Where AllocNewDescriptor ran above, this follows its
		// own earlier broadcast.
		if (!m_OnShapeRebuilt.Empty())
			_BroadcastShapeRebuilt();
		return true;
	}

	bool	CResourceDescriptor_Shape::_OnMeshSamplingModeModified()
	{
		_OnMeshModified();
		return true;
	}

	bool	CResourceDescriptor_Shape::_OnDensityModified()
	{
		// Goes through the whole mesh update, forced reload included, because _GetAndPrepareMeshes
		// is what refills the density tables.
		_OnMeshModified();
		return true;
	}

	void	CResourceDescriptor_Shape::_BroadcastShapeRebuilt()
	{
		m_OnShapeRebuilt.Broadcast(this);
	}
}
